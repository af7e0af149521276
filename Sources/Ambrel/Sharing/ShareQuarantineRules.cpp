/*
 * Decides which shared items count as risky and gives them the quarantine attribute. isRisky
 * judges an item by its extension, any component ending in .app, its executable mode and its first
 * four bytes. markIfRisky gathers those facts for one path without following a link at the item
 * itself, then writes quarantineValue's text only when the item is risky and carries no non-empty
 * mark.
 */
#include "Ambrel/Sharing/ShareQuarantine.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Scanner/RegularFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace amb {

const std::array<std::string_view, 38> ShareQuarantine::riskyExtensions = {
    "app", "pkg", "mpkg", "command", "tool", "terminal", "webloc", "inetloc", "sh", "zsh", "bash", "py", "rb",
    "pl", "scpt", "applescript", "workflow", "dylib", "plugin", "bundle", "kext", "jar", "dmg", "fileloc",
    "scptd", "shortcut", "prefpane", "saver", "qlgenerator", "osax", "action", "definition", "mdimporter",
    "appex", "xpc", "framework", "iso", "img",
};

bool ShareQuarantine::isRisky(std::string_view path, mode_t mode, const std::array<std::uint8_t, 4>& firstBytes)
{
    // The extension keeps its dot and is lowercased: "Setup.SH" gives ".SH", then "sh" after the
    // erase below, which is listed; a name without a dot gives "" and skips the list.
    std::string extension = asciiLowercased(std::filesystem::path(path).extension().string());
    if (!extension.empty())
        extension.erase(0, 1);
    if (!extension.empty()
        && std::find(riskyExtensions.begin(), riskyExtensions.end(), extension) != riskyExtensions.end())
        return true;
    // Any component counts, so every item inside a bundle folder such as "Tool.app/Contents/run"
    // is risky; this test is case-sensitive.
    for (const auto component : SafePaths::pathComponents(path)) {
        if (component.ends_with(".app"))
            return true;
    }
    if ((mode & 0111) != 0 && S_ISREG(mode))
        return true;
    // Four fixed signatures, each compared with all four first bytes; an unread or short file
    // leaves zeros in the unread places.
    static constexpr std::array<std::array<std::uint8_t, 4>, 4> magic = {{
        {0xCF, 0xFA, 0xED, 0xFE}, {0xCE, 0xFA, 0xED, 0xFE}, {0xCA, 0xFE, 0xBA, 0xBE}, {0xFE, 0xED, 0xFA, 0xCF},
    }};
    if (std::find(magic.begin(), magic.end(), firstBytes) != magic.end())
        return true;
    return firstBytes[0] == '#' && firstBytes[1] == '!';
}

std::string ShareQuarantine::quarantineValue(std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Seconds since the epoch, in lowercase hex between fixed fields: 1000 seconds gives "3e8" as
    // the second field.
    return fmt::format("0081;{:x};Ambrel;", seconds);
}

bool ShareQuarantine::markIfRisky(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return false;
    std::array<std::uint8_t, 4> firstBytes{};
    if (S_ISREG(status.st_mode)) {
        try {
            const auto opened = RegularFile::open(path, RegularFile::Links::refuse);
            const auto bytes = RegularFile::read(opened.fd.get(), 0, firstBytes.size());
            std::copy(bytes.begin(), bytes.end(), firstBytes.begin());
        } catch (const std::exception&) {
            // Unreadable: judged by name and mode alone.
        }
    }
    if (!isRisky(path.string(), status.st_mode, firstBytes))
        return false;
    // An existing attribute of one byte or more is kept, so a mark is never replaced and a
    // repeated call answers false.
    if (::lgetxattr(path.c_str(), attributeName, nullptr, 0) >= 1)
        return false;
    const std::string value = quarantineValue(std::chrono::system_clock::now());
    return ::lsetxattr(path.c_str(), attributeName, value.data(), value.size(), 0) == 0;
}

} // namespace amb
