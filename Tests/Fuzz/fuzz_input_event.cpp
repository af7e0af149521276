// Input event decoding from arbitrary bytes: decoded events are finite and re-encode to 40 bytes that
// decode to the same event.
#include "AmbCore/Wire/InputEvent.h"
#include "AmbCore/Wire/WireError.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    amb::ByteReader reader(std::span<const std::uint8_t>(data, size));
    try {
        const auto event = amb::InputEvent::decode(reader);
        if (!std::isfinite(event.x) || !std::isfinite(event.y) || !std::isfinite(event.deltaX) ||
            !std::isfinite(event.deltaY))
            std::abort();
        amb::ByteWriter writer;
        event.encode(writer);
        amb::ByteReader again(writer.data);
        if (writer.data.size() != 40 || !(amb::InputEvent::decode(again) == event))
            std::abort();
    } catch (const amb::WireError&) {
        if (reader.offset() != 0)
            std::abort();
    }
    return 0;
}
