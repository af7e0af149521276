// Control envelopes decoded from arbitrary text: only JsonError may come out, and a decoded envelope
// encodes deterministically and decodes back to itself.
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/WireJSON.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    amb::ControlEnvelope envelope;
    try {
        envelope = amb::WireJSON::decode<amb::ControlEnvelope>(std::span<const std::uint8_t>(data, size));
    } catch (const amb::JsonError&) {
        return 0;
    }
    const std::string text = amb::WireJSON::encode(envelope);
    if (amb::WireJSON::encode(envelope) != text)
        std::abort();
    if (!(amb::WireJSON::decode<amb::ControlEnvelope>(text) == envelope))
        std::abort();
    return 0;
}
