/*
 * Tests AppIconCache's loading. Icons are read once per path string through a loader that can be
 * injected, and every AppIconView size shares that read. A bundle's icon comes from the .icns file
 * named in its Info.plist, and the generic icon stands in when that file is missing or its name is
 * unfit. writeBundle and writeIcns build such bundles in a temporary folder.
 */
#include "Ambrel/UI/Theme/AppIconCache.h"
#include "Ambrel/UI/Theme/AppIconView.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include <fstream>

namespace amb {
namespace {

namespace fs = std::filesystem;

// An .icns file holding one 128 × 128 PNG picture of one colour.
void writeIcns(const fs::path& file, const QColor& colour)
{
    QImage picture(128, 128, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const auto be32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    // Each icns block is a 4-character type followed by a big-endian length that counts its own
    // 8-byte header.
    const QByteArray entry = "ic07" + be32(quint32(8 + png.size())) + png;
    const QByteArray icns = "icns" + be32(quint32(8 + entry.size())) + entry;
    std::ofstream(file, std::ios::binary).write(icns.constData(), icns.size());
}

fs::path writeBundle(const fs::path& bundle, const std::string& iconFile, const QColor& colour)
{
    fs::create_directories(bundle / "Contents/Resources");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIconFile</key><string>" << iconFile << "</string></dict></plist>\n";
    // The icon is always written as AppIcon.icns, so only plist names that resolve to that file
    // find it.
    writeIcns(bundle / "Contents/Resources/AppIcon.icns", colour);
    return bundle;
}

TEST(AppIconCacheTest, OnePathIsReadOnceForEverySize)
{
    int reads = 0;
    AppIconCache cache([&reads](const std::string&) {
        ++reads;
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    });
    AppIconView small("/Applications/Old.app", 47, cache);
    AppIconView large("/Applications/Old.app", 48, cache);
    small.grab();
    large.grab();
    small.grab();
    // Three grabs at two sizes cost one read.
    EXPECT_EQ(reads, 1);
    // The hard shadow under each.
    EXPECT_EQ(small.height(), 47 + 2);
    EXPECT_EQ(large.height(), 48 + 3);
    // Another spelling of the path is another entry.
    cache.icon("/Applications/Old.app/");
    EXPECT_EQ(reads, 2);
}

TEST(AppIconCacheTest, BundleIconComesFromItsIcnsFile)
{
    test::TempFolder folder;
    AppIconCache cache;
    // The name is tried both without and with the .icns extension, and both find the file.
    for (const std::string name : {"AppIcon", "AppIcon.icns"}) {
        const fs::path bundle = writeBundle(folder / (name + ".app"), name, QColor(200, 30, 40));
        const QImage icon = cache.icon(bundle.string());
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_EQ(icon.size(), QSize(128, 128));
        EXPECT_EQ(icon.pixelColor(64, 64), QColor(200, 30, 40)) << name;
    }
}

TEST(AppIconCacheTest, MissingOrUnnamedIconsGiveTheGenericSymbol)
{
    test::TempFolder folder;
    const QImage generic = AppIconCache::genericIcon();
    ASSERT_FALSE(generic.isNull());
    AppIconCache cache;
    EXPECT_EQ(cache.icon((folder / "Missing.app").string()), generic);
    // "../../x" points outside the bundle and "Other" names a file never written, so both give the
    // generic icon.
    EXPECT_EQ(cache.icon(writeBundle(folder / "Escape.app", "../../x", Qt::red).string()), generic);
    EXPECT_EQ(cache.icon(writeBundle(folder / "Other.app", "Other", Qt::red).string()), generic);
}

} // namespace
} // namespace amb
