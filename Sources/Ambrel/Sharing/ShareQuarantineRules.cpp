#include "Ambrel/Sharing/ShareQuarantine.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Scanner/RegularFile.h"
#include "AmbCore/Support/UniqueFd.h"

#include <fmt/format.h>

#include <algorithm>
#include <fcntl.h>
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
    std::string extension = asciiLowercased(std::filesystem::path(path).extension().string());
    if (!extension.empty())
        extension.erase(0, 1);
    if (!extension.empty()
        && std::find(riskyExtensions.begin(), riskyExtensions.end(), extension) != riskyExtensions.end())
        return true;
    for (const auto component : SafePaths::pathComponents(path)) {
        if (component.ends_with(".app"))
            return true;
    }
    if ((mode & 0111) != 0 && S_ISREG(mode))
        return true;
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
    return fmt::format("0081;{:x};Ambrel;", seconds);
}

bool ShareQuarantine::markIfRisky(const std::filesystem::path& path)
{
    const auto parent = path.parent_path();
    const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return false;
    return markIfRiskyAt(folder.get(), path.filename().string(), path.string());
}

bool ShareQuarantine::markIfRiskyAt(int folder, const std::string& name, std::string_view path, struct stat* seen)
{
    struct stat status {};
    if (seen)
        *seen = status;
    // A handle on the entry itself, never on what a link there points at; everything below acts on the
    // item it holds, whatever is renamed or swapped meanwhile.
    const UniqueFd item(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item || ::fstat(item.get(), &status) != 0)
        return false;
    if (seen)
        *seen = status;
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!S_ISREG(status.st_mode) && !isFolder)
        return false;
    // Reopened through the handle, so a device or fifo planted under the name meanwhile is never opened.
    const std::string self = "/proc/self/fd/" + std::to_string(item.get());
    const UniqueFd opened(
        ::open(self.c_str(), (isFolder ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY) | O_RDONLY | O_CLOEXEC));
    std::array<std::uint8_t, 4> firstBytes{};
    if (opened && !isFolder) {
        try {
            const auto bytes = RegularFile::read(opened.get(), 0, firstBytes.size());
            std::copy(bytes.begin(), bytes.end(), firstBytes.begin());
        } catch (const std::exception&) {
            // Unreadable: judged by name and mode alone.
        }
    }
    if (!isRisky(path, status.st_mode, firstBytes))
        return false;
    // A file that cannot be opened for reading is marked through the handle's path, which names the same item.
    const auto existing = opened ? ::fgetxattr(opened.get(), attributeName, nullptr, 0)
                                 : ::getxattr(self.c_str(), attributeName, nullptr, 0);
    if (existing >= 1)
        return false;
    const std::string value = quarantineValue(std::chrono::system_clock::now());
    return (opened ? ::fsetxattr(opened.get(), attributeName, value.data(), value.size(), 0)
                   : ::setxattr(self.c_str(), attributeName, value.data(), value.size(), 0))
        == 0;
}

} // namespace amb
