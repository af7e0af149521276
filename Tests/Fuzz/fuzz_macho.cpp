// Mach-O header reading from arbitrary bytes: the probe, the slice choice and the load-command walk never
// crash or read out of bounds, and the file reader agrees with the in-memory probe.
#include "AmbCore/Scanner/MachO.h"

#include "MemoryFile.h"

#include <cstdlib>
#include <string>

using amb::fuzz::memoryFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<std::vector<amb::MachOArch>> inMemory;
    try {
        inMemory = amb::MachO::archs(bytes);
        if (inMemory->empty() || inMemory->size() > 32)
            std::abort();
        for (const auto& arch : *inMemory)
            (void)arch.description();
    } catch (const amb::MachOError&) {
    }
    for (const bool fat64 : {false, true})
        (void)amb::MachO::preferredSliceOffset(bytes, fat64);
    if (size >= 4) {
        const std::uint32_t count = amb::MachO::le32(bytes, 0) % 64;
        for (const auto& name : amb::MachO::parseDylibs(bytes.subspan(4), count, count % 2 == 0))
            if (name.size() > size)
                std::abort();
    }

    const std::string file = memoryFile(data, size);
    try {
        if (amb::MachO::archsOfFile(file) != inMemory)
            std::abort();
    } catch (const amb::MachOError&) {
        if (inMemory)
            std::abort();
    }
    for (const auto& name : amb::MachO::linkedDylibs(file, true))
        if (name.size() > size)
            std::abort();
    return 0;
}
