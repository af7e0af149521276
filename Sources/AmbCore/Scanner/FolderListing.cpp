#include "AmbCore/Scanner/FolderListing.h"

#include <array>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace amb {
namespace FolderListing {
namespace {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

std::vector<Entry> list(const std::filesystem::path& folder, Hidden hidden)
{
    std::vector<Entry> entries;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return entries;
    const std::unique_ptr<DIR, DirClose> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (hidden == Hidden::skip && name.starts_with("."))
            continue;
        Entry entry{std::string(name), std::nullopt, std::nullopt};
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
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
    std::string lower(extension);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto candidate : packageExtensions)
        if (candidate == lower)
            return true;
    return false;
}

bool isPackageName(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return isPackageExtension(name.substr(dot + 1));
}

} // namespace Packages
} // namespace amb
