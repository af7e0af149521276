/*
 * Deletes file trees through open folder descriptors. `removeTreeAt` tries to unlink an entry; for
 * a folder it opens it without following links, has `emptyFolder` call `removeTreeAt` on each
 * entry, then removes the folder. `removeTree` turns a path into its parent's descriptor and its
 * last name, then starts there.
 */
#include "AmbCore/Migration/RemoveTree.h"

#include "AmbCore/Migration/FolderEntries.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(int error, const fs::path& path)
{
    throw fs::filesystem_error("cannot delete", path, std::error_code(error, std::generic_category()));
}

void emptyFolder(int folderFd, const fs::path& shownPath)
{
    // Deleting entries needs write and search access to the folder itself.
    struct stat info {};
    // Owner read, write and search bits are added when any is missing, keeping the other mode
    // bits. A failing fstat or fchmod is passed over.
    if (::fstat(folderFd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folderFd, (info.st_mode & 07777) | S_IRWXU);
    for (const std::string& name : folderEntryNames(folderFd, shownPath))
        removeTreeAt(folderFd, name, shownPath / name);
}

} // namespace

void removeTreeAt(int folderFd, const std::string& name, const fs::path& shownPath)
{
    // Unlinking a folder fails with EISDIR or EPERM, and only those lead on to the folder path.
    // ENOENT at any step counts as already gone.
    if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        fail(errno, shownPath);
    UniqueFd child(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
        if (errno == ENOENT)
            return;
        fail(errno, shownPath);
    }
    emptyFolder(child.get(), shownPath);
    child.reset();
    // The child descriptor is closed before the folder itself is removed.
    if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(errno, shownPath);
}

void removeTree(const fs::path& path)
{
    const std::string standardized = SafePaths::standardized(path.string());
    // The root has no parent and is refused with EBUSY. For "/a/b" the parent opened is "/a" and
    // the name removed is "b"; for "/b" the parent is "/".
    if (standardized == "/")
        fail(EBUSY, path);
    const size_t slash = standardized.rfind('/');
    const std::string parent = slash == 0 ? "/" : standardized.substr(0, slash);
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) {
        if (errno == ENOENT)
            return;
        fail(errno, path);
    }
    removeTreeAt(parentFd.get(), standardized.substr(slash + 1), path);
}

} // namespace amb
