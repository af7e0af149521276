/*
 * Finds the theme's display face and builds the body fonts. registration() runs registerFolder
 * once, on first use. That adds every .ttf in the fonts folder to Qt's application font database
 * and then looks for the wanted PostScript name. It first reads each added file's OpenType name
 * table, then asks Fontconfig among the installed fonts. display() and displayAvailable() read
 * that one result; system() only resizes and reweights the application font.
 */
#include "Ambrel/UI/Theme/AxFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace amb::AxFont {
namespace {

namespace fs = std::filesystem;

// Reads a big-endian 16-bit value, the byte order OpenType tables use. The caller must keep at + 1
// inside data.
std::uint16_t word(const QByteArray& data, qsizetype at)
{
    return std::uint16_t((std::uint8_t(data[at]) << 8) | std::uint8_t(data[at + 1]));
}

// The PostScript names (name id 6) of a font file's name table.
std::vector<std::string> postScriptNames(const fs::path& file)
{
    // The font is loaded at an arbitrary 12 px only to reach its table bytes. A file that does not
    // load gives an empty table and so no names.
    const QByteArray table = QRawFont(QString::fromStdString(file.string()), 12).fontTable("name");
    std::vector<std::string> names;
    // The 6-byte header holds the record count at offset 2 and the start of string storage at
    // offset 4.
    if (table.size() < 6)
        return names;
    const int count = word(table, 2);
    const int strings = word(table, 4);
    for (int record = 0; record < count; ++record) {
        // Each name record is 12 bytes long, after the header: the platform at +0, the name id at
        // +6, the length at +8 and the string offset at +10. For example, record 2 starts at 6 +
        // 24 = 30.
        const qsizetype at = 6 + qsizetype(record) * 12;
        // A truncated record list ends the scan. A string that runs past the table, checked below,
        // skips only that record.
        if (at + 12 > table.size())
            break;
        if (word(table, at + 6) != 6)
            continue;
        const int platform = word(table, at);
        const qsizetype length = word(table, at + 8);
        const qsizetype offset = strings + word(table, at + 10);
        if (offset + length > table.size())
            continue;
        const QByteArray bytes = table.mid(offset, length);
        std::string name;
        // Platform 1 names are taken byte for byte as single-byte text.
        if (platform == 1) {
            name = bytes.toStdString();
        } else {
            // Unicode and Windows records are UTF-16 big-endian.
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                name += char(word(bytes, i) & 0x7f);
        }
        // A name present in several records is pushed once for each record.
        names.push_back(name);
    }
    return names;
}

std::optional<QFont> installedFace(std::string_view postScriptName)
{
    // If Fontconfig cannot start, there is no installed-font fallback.
    if (!FcInit())
        return std::nullopt;
    // The Fontconfig pattern, object set and font set are held by unique_ptrs with their destroy
    // functions, so every early return releases them.
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    const std::string name(postScriptName);
    FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE,
                                                                                               nullptr),
                                                                              FcObjectSetDestroy);
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(),
                                                                                   objects.get()),
                                                                        FcFontSetDestroy);
    // A null or empty font list both mean no installed font has that PostScript name.
    if (!fonts || fonts->nfont == 0)
        return std::nullopt;
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    // Only the first match is used. Its family is required; its style is applied only when
    // present.
    if (FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch)
        return std::nullopt;
    QFont face(QString::fromUtf8(reinterpret_cast<const char*>(family)));
    if (FcPatternGetString(fonts->fonts[0], FC_STYLE, 0, &style) == FcResultMatch)
        face.setStyleName(QString::fromUtf8(reinterpret_cast<const char*>(style)));
    return face;
}

std::optional<QFont> addedFace(const fs::path& file, int id, std::string_view postScriptName)
{
    // The file must actually contain the wanted PostScript name, so another font in the folder
    // cannot become the display face.
    const auto names = postScriptNames(file);
    if (std::find(names.begin(), names.end(), postScriptName) == names.end())
        return std::nullopt;
    // The family comes from Qt's database entry for this id. The style name is read from the file
    // itself, so the QFont selects this file's style within that family.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return std::nullopt;
    const QRawFont raw(QString::fromStdString(file.string()), 12);
    QFont face(families.first());
    face.setStyleName(raw.styleName());
    return face;
}

const Registration& registration()
{
    // A function-local static, so registration happens once, at the first displayAvailable() or
    // display() call, and a QGuiApplication must exist by then.
    static const Registration once = registerFolder(fontsFolder(), displayPostScriptName);
    return once;
}

} // namespace

Registration registerFolder(const fs::path& folder, std::string_view postScriptName)
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code overloads, a missing folder sets the error and the loop never runs, and
    // an error mid-way stops it; nothing throws.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string extension = entry->path().extension().string();
        // The extension is lowercased, so ".TTF" and ".Ttf" match too.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension == ".ttf")
            files.push_back(entry->path());
    }
    Registration result;
    for (const fs::path& file : files) {
        // Every file is recorded in added, even when addApplicationFont fails with -1. Only the
        // first file that loads and holds the name supplies the face.
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
        result.added.push_back(file);
        if (id >= 0 && !result.face)
            result.face = addedFace(file, id, postScriptName);
    }
    if (!result.face)
        result.face = installedFace(postScriptName);
    return result;
}

fs::path fontsFolder()
{
    std::error_code error;
    // For /opt/x/bin/ambrel this gives /opt/x/share/ambrel/Fonts. If the link cannot be read,
    // program is empty and the result is the relative path share/ambrel/Fonts.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return program.parent_path().parent_path() / "share" / "ambrel" / "Fonts";
}

bool displayAvailable()
{
    return registration().face.has_value();
}

QFont display(int pixels)
{
    // The pixel size is set after choosing, so the size stored in the registered face never
    // matters. Without the face, the fallback is the application font at DemiBold.
    QFont font = registration().face.value_or(system(pixels, QFont::DemiBold));
    font.setPixelSize(pixels);
    return font;
}

QFont system(int pixels, QFont::Weight weight)
{
    // Starting from the application font keeps its family; only the size and weight are changed.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace amb::AxFont
