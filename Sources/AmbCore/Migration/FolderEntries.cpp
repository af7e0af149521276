/*
 * Lists a folder's entry names from an open descriptor, throwing filesystem_error with the shown
 * path on any failure. Names come in readdir order, without the . and .. entries.
 */
#include "AmbCore/Migration/FolderEntries.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace amb {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

[[noreturn]] void fail(int error, const std::filesystem::path& shownPath)
{
    throw std::filesystem::filesystem_error("cannot list folder", shownPath,
                                            std::error_code(error, std::generic_category()));
}

} // namespace

std::vector<std::string> folderEntryNames(int folderFd, const std::filesystem::path& shownPath)
{
    // The listing reads through its own descriptor, which closedir closes.
    const int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0)
        fail(errno, shownPath);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listingFd));
    // fdopendir failed, so no DIR owns the duplicate and it is closed here; errno is saved first
    // since close may change it.
    if (!dir) {
        const int error = errno;
        ::close(listingFd);
        fail(error, shownPath);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; clearing errno before each call lets the
    // check after the loop tell them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        fail(errno, shownPath);
    return names;
}

} // namespace amb
