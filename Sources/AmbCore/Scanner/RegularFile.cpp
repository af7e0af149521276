/*
 * Opens a path read-only without blocking, rejects anything but a regular file by checking the
 * opened descriptor, and reads by absolute offset with pread, so no shared file position matters.
 * Every failure throws std::system_error carrying a generic errno code. The two resolvedPath
 * overloads ask the kernel for the path behind a descriptor through /proc/self/fd, and the path
 * overload falls back to realpath when that lookup gives nothing.
 */
#include "AmbCore/Scanner/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb::RegularFile {
namespace {

[[noreturn]] void fail(int code, const char* what) { throw std::system_error(code, std::generic_category(), what); }

} // namespace

Opened open(const std::filesystem::path& path, Links links)
{
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    // The type is checked with fstat on this descriptor rather than on the path, so a file swapped
    // in before the open cannot pass as the one that was checked.
    Opened opened{UniqueFd(::open(path.c_str(), flags)), 0};
    if (!opened.fd)
        fail(errno, "open");
    struct stat info {};
    if (::fstat(opened.fd.get(), &info) != 0)
        fail(errno, "fstat");
    if (S_ISDIR(info.st_mode))
        fail(EISDIR, "not a regular file");
    if (!S_ISREG(info.st_mode))
        fail(ENODEV, "not a regular file");
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

std::vector<std::uint8_t> read(int fd, std::uint64_t offset, std::size_t max)
{
    // Keeps offset + max within off_t, so the casts to off_t below never wrap to a negative
    // offset.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - max)
        fail(EINVAL, "offset");
    std::vector<std::uint8_t> bytes(max);
    std::size_t got = 0;
    while (got < max) {
        const ssize_t n = ::pread(fd, bytes.data() + got, max - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "read");
        }
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end; asking again would only confirm it.
        if (n == 0 || got < max)
            break;
    }
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> resolvedPath(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A result that fills the buffer may be cut off, and one not starting with '/' is no
    // filesystem path, such as a pipe or socket; both count as unknown.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    // The kernel marks a file removed since it was opened; such a path names nothing.
    if (path.ends_with(" (deleted)"))
        return std::nullopt;
    return path;
}

std::optional<std::string> resolvedPath(const std::filesystem::path& path)
{
    // One open and one readlink instead of realpath's walk over every component.
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (fd)
        if (auto resolved = resolvedPath(fd.get()))
            return resolved;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

} // namespace amb::RegularFile
