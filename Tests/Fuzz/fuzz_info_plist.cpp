// Property lists through the project's own reader, from bytes in memory and from an Info.plist file: the
// depth and cost checks stand in front of the parser, so nothing crashes or runs out of stack, a list they
// refuse reads as empty, and the file reads exactly as the bytes do.
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Scanner/PlistLimits.h"
#include "MemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool acceptable = amb::PlistLimits::acceptable(bytes);
    const auto strings = amb::InfoPlist::parseStrings(bytes);
    if (!acceptable && !strings.empty())
        std::abort();
    if (amb::InfoPlist::readStrings(amb::fuzz::memoryFile(data, size)) != strings)
        std::abort();
    return 0;
}
