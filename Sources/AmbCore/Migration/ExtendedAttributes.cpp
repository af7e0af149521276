/*
 * Copies extended attributes between two open descriptors: lists the source's names, keeps those
 * isCopied admits, reads each value and sets it on the target. readSized serves both the listing
 * and every value read, growing its buffer whenever the kernel reports it too small.
 */
#include "AmbCore/Migration/ExtendedAttributes.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <vector>

namespace amb {
namespace {

bool isCopied(std::string_view name)
{
    return name.starts_with("user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// Calls `query(buffer, size)` until the buffer is large enough; returns the bytes or sets `error`.
template <class Query>
std::vector<char> readSized(Query query, int& error)
{
    // Starts at 256 bytes; larger results are sized by asking with an empty buffer.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t got = query(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<size_t>(got));
            return buffer;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
        const ssize_t needed = query(nullptr, 0);
        if (needed < 0) {
            error = errno;
            return {};
        }
        // Loops to read again, since the data may have changed size between the two calls.
        buffer.resize(static_cast<size_t>(needed) + 1);
    }
}

} // namespace

int copyExtendedAttributes(int fromFd, int toFd)
{
    int error = 0;
    const std::vector<char> names
        = readSized([&](char* data, size_t size) { return ::flistxattr(fromFd, data, size); }, error);
    if (error != 0)
        return error == ENOTSUP ? 0 : error;
    // The listing is a run of NUL-terminated names; each step moves past one name and its
    // terminator.
    for (size_t at = 0; at < names.size();) {
        const std::string_view name(names.data() + at);
        at += name.size() + 1;
        if (!isCopied(name))
            continue;
        const std::string key(name);
        const std::vector<char> value
            = readSized([&](char* data, size_t size) { return ::fgetxattr(fromFd, key.c_str(), data, size); }, error);
        if (error == ENODATA) {
            error = 0;
            continue; // removed meanwhile
        }
        if (error != 0)
            return error;
        if (::fsetxattr(toFd, key.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

} // namespace amb
