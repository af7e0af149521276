/*
 * Maps bundle paths to icon images. icon() looks the path up in the map; on a miss it asks the
 * reader, which is readBundleIcon unless another was given. It stores the result, putting the
 * generic symbol in place of a null image. readBundleIcon goes from the bundle's Info.plist to an
 * .icns file in Contents/Resources and keeps its widest picture. shared() returns one process-wide
 * cache, made on its first call.
 */
#include "Ambrel/UI/Theme/AppIconCache.h"

#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Support/SafePaths.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QImageReader>

#include <filesystem>

namespace amb {

AppIconCache::AppIconCache(Reader reader) : reader_(std::move(reader))
{}

AppIconCache& AppIconCache::shared()
{
    static AppIconCache cache;
    return cache;
}

QImage AppIconCache::icon(const std::string& path)
{
    if (const auto found = cache_.find(path); found != cache_.end())
        return found->second;
    QImage image = reader_(path);
    if (image.isNull())
        image = genericIcon();
    // The find above missed, so emplace always inserts. The reference it returns is to the stored
    // image, so later lookups of the same path give this same picture.
    return cache_.emplace(path, std::move(image)).first->second;
}

QImage AppIconCache::readBundleIcon(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path contents = fs::path(path) / "Contents";
    const auto strings = InfoPlist::readStrings(contents / "Info.plist");
    const auto name = strings.find("CFBundleIconFile");
    // A missing CFBundleIconFile key, or a name that SafePaths::isSingleComponent rejects, goes
    // straight to the generic symbol without touching Resources.
    if (name == strings.end() || !SafePaths::isSingleComponent(name->second))
        return genericIcon();
    std::string file = name->second;
    if (!file.ends_with(".icns"))
        file += ".icns";
    QImageReader reader(QString::fromStdString((contents / "Resources" / file).string()), "icns");
    // The largest picture of the file: icons are drawn at up to their own size.
    QImage best;
    // A do-while reads at least once. If the file cannot be opened, read() gives a null image of
    // width 0, which does not beat best's starting width of 0, so best stays null and the generic
    // symbol is returned. A single-picture file ends because jumpToNextImage returns false.
    do {
        const QImage picture = reader.read();
        if (picture.width() > best.width())
            best = picture;
    } while (reader.jumpToNextImage());
    return best.isNull() ? genericIcon() : best;
}

QImage AppIconCache::genericIcon()
{
    return Symbol::pixmap("app", 128, Ax::text2()).toImage();
}

} // namespace amb
