/*
 * Copies a file's bytes from the current offset of one descriptor to another, first with
 * copy_file_range and, if the kernel refuses it, through a 1 MiB user buffer. Both paths advance
 * the descriptors' own offsets and retry on EINTR.
 */
#include "AmbCore/Migration/FileContents.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

int copyThroughBuffer(int fromFd, int toFd)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fromFd, buffer.data(), buffer.size());
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // write may take fewer bytes than given, so the rest of the chunk is written until all of
        // it is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(toFd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

} // namespace

int copyFileContents(int fromFd, int toFd)
{
    for (;;) {
        // Null offset pointers use and advance the descriptors' file offsets; the large length
        // asks for as much as the kernel will copy per call, and 0 means the source is exhausted.
        const ssize_t copied = ::copy_file_range(fromFd, nullptr, toFd, nullptr, SSIZE_MAX >> 1, 0);
        if (copied == 0)
            return 0;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Not offered between these files or file systems: copy the rest by hand (the offsets moved on).
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            return copyThroughBuffer(fromFd, toFd);
        return errno;
    }
}

} // namespace amb
