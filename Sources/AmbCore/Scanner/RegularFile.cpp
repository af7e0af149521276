#include "AmbCore/Scanner/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace amb::RegularFile {
namespace {

[[noreturn]] void fail(int code, const char* what) { throw std::system_error(code, std::generic_category(), what); }

void requireRegular(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        fail(EISDIR, "not a regular file");
    if (!S_ISREG(info.st_mode))
        fail(ENODEV, "not a regular file");
}

} // namespace

UniqueFd open(const std::filesystem::path& path, Links links)
{
    struct stat before {};
    const int statResult = links == Links::follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
    if (statResult != 0)
        fail(errno, "stat");
    if (links == Links::refuse && S_ISLNK(before.st_mode))
        fail(ELOOP, "symbolic link");
    requireRegular(before);

    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd)
        fail(errno, "open");
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0)
        fail(errno, "fstat");
    requireRegular(after);
    return fd;
}

std::vector<std::uint8_t> read(int fd, std::uint64_t offset, std::size_t max)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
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
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

} // namespace amb::RegularFile
