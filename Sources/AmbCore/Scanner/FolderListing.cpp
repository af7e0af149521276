/*
 * Lists one folder's entries, flagging folders and links without following links, and decides
 * which extensions make a folder a package. list opens the folder once and reads entries in file
 * system order. It skips "." and "..", and skips hidden names when asked. Each entry's type comes
 * from d_type, or from fstatat on the same open folder when d_type is unknown. Failure to open
 * gives an empty list, and an unreadable type leaves both flags absent.
 */
#include "AmbCore/Scanner/FolderListing.h"

#include "AmbCore/Support/Ascii.h"
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace amb {
namespace FolderListing {
namespace {

struct DirClose {
    // The deleter closes the folder on every return path.
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

std::vector<Entry> list(const std::filesystem::path& folder, Hidden hidden)
{
    std::vector<Entry> entries;
    // opendir refuses anything but a folder (O_DIRECTORY) before a fifo could block it.
    const std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir)
        return entries;
    // fstatat below works relative to this descriptor, so it looks in the same folder that was
    // opened even if the path changes meanwhile.
    const int fd = ::dirfd(dir.get());
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (hidden == Hidden::skip && name.starts_with("."))
            continue;
        Entry entry{std::string(name), std::nullopt, std::nullopt};
        unsigned char type = item->d_type;
        // Some file systems report DT_UNKNOWN. AT_SYMLINK_NOFOLLOW inspects a link itself, and any
        // type other than a folder or link (a fifo, a socket) maps to DT_REG, so it counts as
        // neither.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        // Reached with DT_UNKNOWN only when fstatat failed; both flags then stay absent.
        if (type != DT_UNKNOWN) {
            entry.isFolder = type == DT_DIR;
            entry.isSymlink = type == DT_LNK;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace FolderListing

namespace Packages {

// Bundle and package kinds of the original platform, decided here once for every walk.
constexpr std::array<std::string_view, 22> packageExtensions = {
    "app",        "appex",       "bundle",    "component", "dext",      "docset", "framework",      "kext",
    "mdimporter", "mpkg",        "pkg",       "plugin",    "prefpane",  "qlgenerator", "rtfd", "saver",
    "service",    "systemextension", "wdgt",  "xpc",       "xcodeproj", "photoslibrary"};

bool isPackageExtension(std::string_view extension)
{
    // Lower-casing first makes "APP" and "App" match "app".
    const std::string lower = asciiLowercased(extension);
    for (const auto candidate : packageExtensions)
        if (candidate == lower)
            return true;
    return false;
}

bool isPackageName(std::string_view name)
{
    // "Foo.app" is a package name; ".app" (only dot at the start) and "Foo" are not.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return isPackageExtension(name.substr(dot + 1));
}

} // namespace Packages
} // namespace amb
