/*
 * Replaces a file by creating a hidden, uniquely named temporary beside the target with mkostemp,
 * writing every byte to it, setting its mode, syncing it and renaming it over the target. Any
 * failure after the temporary exists removes it before the exception is rethrown. Errors carry
 * errno and the path that was being worked on.
 */
#include "AmbCore/Support/AtomicFile.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const char* op, const fs::path& path)
{
    throw std::system_error(errno, std::generic_category(), std::string(op) + " " + path.string());
}

void writeAll(int fd, std::string_view contents, const fs::path& path)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("write", path);
        }
        // write may take fewer bytes than asked; the loop goes on with the rest.
        contents.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void writeFileAtomically(const fs::path& path, std::string_view contents, unsigned mode)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Folders::ensure(folder, 0700);

    // The temporary must sit in the target's folder, because rename replaces atomically only
    // within one filesystem; mkostemp fills in the six X's in place.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd)
        fail("mkstemp", folder);
    const fs::path temporary = pattern;
    try {
        writeAll(fd.get(), contents, temporary);
        if (::fchmod(fd.get(), mode) != 0)
            fail("fchmod", temporary);
        // The data reaches disk before the rename, so the new name never points at a file whose
        // contents are still unwritten.
        if (::fsync(fd.get()) != 0)
            fail("fsync", temporary);
        fd.reset();
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            fail("rename", path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
}

} // namespace amb
