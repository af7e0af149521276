/*
 * Builds the desktop-entry text for a launcher bundle and derives its stable file name.
 * `forLauncher` reads the bundle's own Info.plist for the name, stub, icon and document MIME
 * types, and accepts file names only when they are a single path component. `text` escapes every
 * value, quotes the program for Exec and drops malformed MIME types. `write` stores the result
 * atomically. `fileName` depends only on the standardized path, so favourites that name an entry
 * can be matched from the launcher path alone.
 */
#include "Ambrel/Launchers/DesktopEntry.h"

#include "Ambrel/Launchers/ShimInfoPlist.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/SafePaths.h"

#include <fmt/format.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>

namespace amb {
namespace {

// A string value: backslash, line breaks and tabs escaped, other controls dropped.
std::string escapedValue(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Controls below 0x20 and DEL are dropped; bytes of 0x80 and above are kept, so UTF-8
            // names pass through.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
    return out;
}

// One quoted argument of Exec: inside double quotes, `"`, "`", "$" and "\" take a backslash; "%" is doubled
// so no field code can hide in a path.
std::string quotedArgument(std::string_view argument)
{
    std::string out = "\"";
    for (const char c : argument) {
        // For example, /a/b$c becomes "/a/b\$c" with its quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        // In Exec, "%%" stands for a literal percent sign, so "50%F" cannot become the %F field
        // code.
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    return out;
}

bool isMimeToken(std::string_view token)
{
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        // "text/plain" passes, while "text/ plain" fails on the space.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    });
}

bool isMimeType(std::string_view type)
{
    const auto slash = type.find('/');
    // Only the first slash splits, so "a/b/c" fails because its second part contains a slash.
    return slash != std::string_view::npos && isMimeToken(type.substr(0, slash)) && isMimeToken(type.substr(slash + 1));
}

} // namespace

std::string DesktopEntry::text() const
{
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    // An empty name becomes "App", so Name is never blank.
    out += "Name=" + escapedValue(name.empty() ? "App" : name) + "\n";
    // Quoting comes first, then string escaping: /x/a$b becomes "/x/a\$b", which is written as
    // "/x/a\\$b". A reader undoes the string escaping before applying Exec's quoting rules,
    // restoring one backslash.
    out += "Exec=" + escapedValue(quotedArgument(program.string())) + " %F\n";
    if (icon)
        out += "Icon=" + escapedValue(icon->string()) + "\n";
    std::string types;
    for (const auto& type : mimeTypes) {
        // Each accepted type is followed by ";", as a list value requires; invalid types are
        // skipped.
        if (isMimeType(type))
            types += type + ";";
    }
    if (!types.empty())
        out += "MimeType=" + types + "\n";
    out += "Terminal=false\nStartupNotify=false\n";
    return out;
}

DesktopEntry DesktopEntry::forLauncher(const std::filesystem::path& bundle)
{
    const auto contents = bundle / "Contents";
    const auto plist = InfoPlist::readDictionary(contents / "Info.plist");
    DesktopEntry entry;
    entry.name = InfoPlist::stringValue(plist.get(), "CFBundleName").value_or("");
    const auto executable = InfoPlist::stringValue(plist.get(), "CFBundleExecutable");
    // A missing or multi-component executable leaves `program` empty.
    if (executable && SafePaths::isSingleComponent(*executable))
        entry.program = contents / "MacOS" / *executable;
    if (auto icon = InfoPlist::stringValue(plist.get(), "CFBundleIconFile"); icon && SafePaths::isSingleComponent(*icon)) {
        // Uses the same rule as the launcher builder, so "AppIcon" is looked up as "AppIcon.icns".
        if (!icon->ends_with(".icns"))
            *icon += ".icns";
        std::error_code error;
        // The error_code overload turns a stat failure into "not a file" instead of throwing.
        if (std::filesystem::is_regular_file(contents / "Resources" / *icon, error))
            entry.icon = contents / "Resources" / *icon;
    }
    if (plist)
        entry.mimeTypes = ShimInfoPlist::mimeTypes(plist_dict_get_item(static_cast<plist_t>(plist.get()), "CFBundleDocumentTypes"));
    return entry;
}

void DesktopEntry::write(const std::filesystem::path& file) const
{
    writeFileAtomically(file, text(), 0644);
}

std::filesystem::path DesktopEntry::folder()
{
    return Folders::applicationSupport() / "applications";
}

std::string DesktopEntry::fileName(const std::filesystem::path& launcher)
{
    // Standardizing first makes different spellings of one path produce the same id.
    const std::string key = SafePaths::standardized(launcher.string());
    // FNV-1a: stable across runs and builds, which std::hash does not promise.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    std::string name;
    // For example, "/Apps/My App.app" has the stem "My App", which becomes "My-App", giving
    // "ambrel-My-App-<16 hex digits>.desktop".
    for (const char c : std::filesystem::path(key).stem().string()) {
        // At most 32 characters of the stem are kept.
        if (name.size() >= 32)
            break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '-';
    }
    return fmt::format("ambrel-{}-{:016x}.desktop", name, hash);
}

} // namespace amb
