// Zip directory reading from arbitrary bytes: the end-record search, ZIP64 fields, the header walk and member
// reads (stored, deflate, CRC) never crash, read out of bounds or allocate beyond the limit given.
#include "AmbVM/Zip/ZipDirectory.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {

// The bytes as a regular file without touching the disk.
std::string memoryFile(const std::uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("fuzz-zip", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        std::abort();
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0)
            std::abort();
        written += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    try {
        const amb::ZipDirectory zip(memoryFile(data, size));
        if (zip.fileSize() != size)
            std::abort();
        int reads = 0;
        for (const auto& entry : zip.entries()) {
            if (++reads > 16)
                break;
            try {
                const auto bytes = zip.read(entry, 1 << 20);
                if (bytes.size() != entry.uncompressedSize)
                    std::abort();
            } catch (const amb::ZipDirectory::ZipError&) {
            }
        }
    } catch (const amb::ZipDirectory::ZipError&) {
    } catch (const std::system_error&) {
    }
    return 0;
}
