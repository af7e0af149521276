/*
 * Copies a file, folder or link tree without following links in it, and puts the result in place
 * only once whole. copy opens the destination's parent and builds the tree there under a hidden
 * random name through copyEntry. copyEntry dispatches on the lstat type to copyLink, copyFolder or
 * copyFile, and copyFolder recurses back into copyEntry. A final rename that never replaces
 * anything gives the tree its name; on any failure the partial tree is deleted.
 */
#include "AmbCore/Migration/TreeCopy.h"

#include "AmbCore/Migration/ExtendedAttributes.h"
#include "AmbCore/Migration/FileContents.h"
#include "AmbCore/Migration/FolderEntries.h"
#include "AmbCore/Migration/RemoveTree.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Scanner/Utf8.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Support/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace amb::TreeCopy {
namespace fs = std::filesystem;
namespace {

constexpr const char* notCopyable = "copy (not a file, folder or link)";

// One side of an entry: the open folder it lies in, its name there, and its path for error texts.
struct Place {
    int folderFd;
    const char* name;
    // A reference: the string must outlive the Place, as the loop-local child paths in copyFolder
    // do for the recursive call.
    const std::string& path;
};

std::vector<std::string> sortedNames(int folderFd, const std::string& path)
{
    // Sorted so entries are copied in the same order on every run.
    std::vector<std::string> names = folderEntryNames(folderFd, path);
    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::sort(names.begin(), names.end());
    return names;
}

void keepOwner(int fd, const struct stat& info)
{
    // Only root may give files away; anyone else gets files of their own, as a plain copy would.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        (void)::fchown(fd, info.st_uid, info.st_gid);
}

void copyEntry(const Place& from, const Place& to);

void copyLink(const Place& from, const Place& to, const struct stat& info)
{
    // Read the whole target: a cut one would point somewhere else.
    std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 1);
    // Example: st_size 10 gives a 256-byte buffer, and a length of 10 ends the loop. A length
    // equal to the buffer size may mean truncation, so the buffer doubles and the read repeats.
    // The 255 floor covers a link that reports size 0.
    ssize_t length = 0;
    for (;;) {
        length = ::readlinkat(from.folderFd, from.name, buffer.data(), buffer.size());
        if (length < 0)
            throw Failure(from.path, "readlink", errno);
        if (static_cast<size_t>(length) < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    // The target passes through Utf8::repaired before the link is made.
    const std::string target = Utf8::repaired(std::string_view(buffer.data(), static_cast<size_t>(length)));
    if (::symlinkat(target.c_str(), to.folderFd, to.name) != 0)
        throw Failure(to.path, "symlink", errno);
    // As in keepOwner, the owner change is tried only when it differs, and its failure is ignored;
    // AT_SYMLINK_NOFOLLOW acts on the link itself.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        (void)::fchownat(to.folderFd, to.name, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(to.folderFd, to.name, times, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure(to.path, "symlink", errno);
}

void copyFolder(const Place& from, const Place& to, const struct stat& info)
{
    // 0700 also lets the copy fill folders whose source mode forbids writing, such as 0555.
    if (::mkdirat(to.folderFd, to.name, 0700) != 0)
        throw Failure(to.path, "mkdir", errno);
    // If the entry was swapped for a link after copyEntry's lstat, O_NOFOLLOW makes this open fail
    // instead of copying the target.
    const UniqueFd source(::openat(from.folderFd, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source)
        throw fs::filesystem_error("cannot list folder", from.path, std::error_code(errno, std::generic_category()));
    const UniqueFd destination(::openat(to.folderFd, to.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!destination)
        throw Failure(to.path, "mkdir", errno);

    for (const std::string& name : sortedNames(source.get(), from.path)) {
        const std::string childFrom = from.path + "/" + name;
        const std::string childTo = to.path + "/" + name;
        copyEntry({source.get(), name.c_str(), childFrom}, {destination.get(), name.c_str(), childTo});
    }

    keepOwner(destination.get(), info);
    if (const int error = copyExtendedAttributes(source.get(), destination.get()); error != 0)
        throw Failure(to.path, "copy attributes", error);
    // The folder stays 0700 while its content is written and gets its own mode last.
    if (::fchmod(destination.get(), info.st_mode & 07777) != 0)
        throw Failure(to.path, "chmod", errno);
    // Times come last, since adding entries changed the folder's modification time.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(destination.get(), times) != 0)
        throw Failure(to.path, "copy attributes", errno);
}

void copyFile(const Place& from, const Place& to)
{
    // Non-blocking, so that an entry swapped for a pipe meanwhile cannot stall the open.
    const UniqueFd source(::openat(from.folderFd, from.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source)
        throw Failure(to.path, "copy", errno);
    // The type is checked again on the opened descriptor, as the entry may have been replaced
    // since copyEntry's lstat.
    struct stat opened {};
    if (::fstat(source.get(), &opened) != 0)
        throw Failure(to.path, "copy", errno);
    if (!S_ISREG(opened.st_mode))
        throw Failure(from.path, notCopyable, EINVAL);
    // O_EXCL with mode 0600 keeps the new file private until fchmod sets its real mode.
    UniqueFd destination(
        ::openat(to.folderFd, to.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!destination)
        throw Failure(to.path, "copy", errno);
    if (const int error = copyFileContents(source.get(), destination.get()); error != 0)
        throw Failure(to.path, "copy", error);
    keepOwner(destination.get(), opened);
    if (const int error = copyExtendedAttributes(source.get(), destination.get()); error != 0)
        throw Failure(to.path, "copy", error);
    // After the data and the owner, which would clear set-id bits.
    if (::fchmod(destination.get(), opened.st_mode & 07777) != 0)
        throw Failure(to.path, "copy", errno);
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(destination.get(), times) != 0)
        throw Failure(to.path, "copy", errno);
    // close is checked because it can report a write error not seen earlier.
    if (::close(destination.release()) != 0)
        throw Failure(to.path, "copy", errno);
}

void copyEntry(const Place& from, const Place& to)
{
    struct stat info {};
    // A link is examined as a link, never resolved; sockets, pipes and devices end the whole copy
    // with EINVAL.
    if (::fstatat(from.folderFd, from.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure(from.path, "lstat", errno);
    if (S_ISLNK(info.st_mode))
        copyLink(from, to, info);
    else if (S_ISDIR(info.st_mode))
        copyFolder(from, to, info);
    else if (S_ISREG(info.st_mode))
        copyFile(from, to);
    else
        throw Failure(from.path, notCopyable, EINVAL);
}

} // namespace

Failure::Failure(std::string path, std::string operation, int errorNumber)
    : path_(std::move(path)), operation_(std::move(operation)), errorNumber_(errorNumber)
{
    // Example text: "chmod /t/x: Operation not permitted (1)".
    setText(fmt::format("{} {}: {} ({})", operation_, path_, std::strerror(errorNumber_), errorNumber_));
}

void copy(const fs::path& from, const fs::path& to)
{
    const std::string shownFrom = from.string();
    const std::string shownTo = to.string();
    struct stat existing {};
    // lstat, so even a dangling link at the destination counts as existing.
    if (::lstat(shownTo.c_str(), &existing) == 0)
        throw Failure(shownTo, "create", EEXIST);

    const std::string destination = SafePaths::standardized(shownTo);
    const size_t slash = destination.rfind('/');
    // Example: "/t/new" gives parent "/t" and name "new"; an item straight under "/" keeps "/" as
    // parent.
    const std::string parent = slash == 0 ? "/" : destination.substr(0, slash);
    const std::string name = destination.substr(slash + 1);
    // The parent is opened once, so the build and the final rename happen in the same folder
    // whatever happens to its path meanwhile.
    const UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd)
        throw Failure(shownTo, "create", errno);

    // Built under a hidden name and renamed into place once whole.
    const std::string partial = ".ambrel-copy-" + randomUuidString();
    // Deletion errors are swallowed so the original failure is the one reported.
    const auto discardPartial = [&] {
        try {
            removeTreeAt(parentFd.get(), partial, fs::path(parent) / partial);
        } catch (...) {
        }
    };
    try {
        // The source is looked up from the working folder via AT_FDCWD; its last component is not
        // followed, the folders above it are.
        copyEntry({AT_FDCWD, shownFrom.c_str(), shownFrom}, {parentFd.get(), partial.c_str(), shownTo});
    } catch (...) {
        discardPartial();
        throw;
    }
    // A destination created since the lstat above makes this fail with EEXIST instead of being
    // overwritten.
    if (::renameat2(parentFd.get(), partial.c_str(), parentFd.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        discardPartial();
        throw Failure(shownTo, "create", error);
    }
}

} // namespace amb::TreeCopy
