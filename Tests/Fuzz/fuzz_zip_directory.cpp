// Zip directory reading from arbitrary bytes: the end-record search, ZIP64 fields, the header walk and member
// reads (stored, deflate, CRC) never crash, read out of bounds or allocate beyond the limit given.
#include "AmbVM/Zip/ZipDirectory.h"

#include "MemoryFile.h"

#include <cstdlib>
#include <string>
#include <system_error>

using amb::fuzz::memoryFile;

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
