/*
 * Stages a download in a file that gets its final name only when place is called. Where the file
 * system allows it, the file is unnamed (O_TMPFILE) and later linked in through /proc/self/fd.
 * Otherwise it is a hidden ".name.partial-XXXXXX" file, exclusively flocked for as long as its
 * descriptor is open. removeLeftovers deletes hidden files whose lock no live owner holds. The
 * destructor deletes this object's hidden file unless it was placed.
 */
#include "AmbVM/Download/StagedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

// Hidden names are "." + name + ".partial-" + six random characters, the shape isHiddenName
// recognizes.
constexpr std::string_view hiddenMark = ".partial-";
// mkostemp's "XXXXXX": letters and digits.
constexpr std::size_t randomLength = 6;
// Each attempt loses only to a cleaner that found the new file before it was locked.
constexpr int hiddenAttempts = 8;

// The default argument reads errno at the call, so fail must come straight after the failing
// system call.
[[noreturn]] void fail(const std::string& what, int code = errno)
{
    throw std::system_error(code, std::generic_category(), what);
}

bool isHiddenName(std::string_view name)
{
    // The shortest hidden name is ".", one name character, ".partial-" and six random characters:
    // 2 + 9 + 6 = 17.
    if (name.size() < 2 + hiddenMark.size() + randomLength || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - randomLength);
    const auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // ".a.ipsw.partial-Ab3xY9" matches: the 9 characters before the last 6 are ".partial-", and
    // the last 6 are letters or digits.
    return name.substr(name.size() - randomLength - hiddenMark.size(), hiddenMark.size()) == hiddenMark
        && std::all_of(random.begin(), random.end(), plain);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // The same device and inode mean the same file, whatever name reaches it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder still is the file open as `fd`.
bool stillNamed(int folder, const char* name, int fd)
{
    struct stat named {}, open {};
    // Does not follow links, so a symlink put at the name never counts as the open file.
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && sameFile(named, open);
}

} // namespace

StagedFile::StagedFile(const std::filesystem::path& folder, const std::string& name, Naming naming)
{
    if (naming == Naming::unnamedWhereSupported) {
        // O_TMPFILE makes a file with no name in folder, which disappears by itself if the process
        // dies before place.
        fd_.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
        if (fd_)
            return;
        // These errors mean the kernel or file system has no unnamed files, so the hidden name is
        // used instead; any other error is thrown.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(folder.string());
    }
    createHidden(folder, name);
}

void StagedFile::createHidden(const std::filesystem::path& folder, const std::string& name)
{
    const std::string pattern = (folder / ("." + name + std::string(hiddenMark) + "XXXXXX")).string();
    // Takes a fresh copy of the pattern on each try, since mkostemp overwrites the X's in place.
    for (int attempt = 0; attempt < hiddenAttempts; ++attempt) {
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
        if (!fd)
            fail(folder.string());
        // Held until the descriptor closes. Where the file system has no such locks, no cleaner gets one either.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        // A cleaner may have unlinked the name between creation and locking. That file is then
        // dropped, its descriptor closing at continue, and another is made.
        if (!stillNamed(AT_FDCWD, path.data(), fd.get()))
            continue;
        fd_ = std::move(fd);
        hiddenPath_ = path.data();
        return;
    }
    // Eight lost races end in EAGAIN.
    fail(folder.string(), EAGAIN);
}

StagedFile::~StagedFile()
{
    // A placed file keeps its name. An unnamed file needs nothing here, since closing its
    // descriptor frees it.
    if (!placed_ && !hiddenPath_.empty())
        ::unlink(hiddenPath_.c_str());
}

void StagedFile::clear()
{
    // Truncates and rewinds, so the next write starts at offset 0 of an empty file.
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0)
        fail("truncate");
}

void StagedFile::place(const std::filesystem::path& destination)
{
    if (hiddenPath_.empty()) {
        // Links the unnamed file through its /proc entry. linkat fails when destination exists, so
        // an existing file is never replaced.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0)
            fail(destination.string());
    } else if (::renameat2(AT_FDCWD, hiddenPath_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        fail(destination.string());
    }
    placed_ = true;
}

void StagedFile::removeLeftovers(const std::filesystem::path& folder)
{
    // A folder that cannot be opened is left alone without an error.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    // Names are collected first so the directory is not changed while it is iterated. An iteration
    // error ends the scan with the names found so far.
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (isHiddenName(name))
            names.push_back(std::move(name));
    }
    for (const auto& name : names) {
        // Typed before the open, which never waits and never follows a link.
        struct stat info {};
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        // O_NONBLOCK and O_NOCTTY keep the open from blocking even if the entry was replaced by a
        // FIFO or device after the check.
        const UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // A live owner holds the lock; a dead one's went with its process.
        if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(dir.get(), name.c_str(), file.get()))
            continue;
        ::unlinkat(dir.get(), name.c_str(), 0);
    }
}

} // namespace amb
