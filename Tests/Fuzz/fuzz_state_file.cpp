// State-file decoding from arbitrary bytes: never crashes, and whatever decodes encodes to a file that
// decodes to the same state and encodes to the same bytes.
#include "AmbCore/Model/StateStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = amb::StateStore::decode(bytes);
    if (!state)
        return 0;
    const std::string encoded = amb::StateStore::encode(*state);
    const auto again = amb::StateStore::decode(encoded);
    if (!again || !(*again == *state) || amb::StateStore::encode(*again) != encoded)
        std::abort();
    return 0;
}
