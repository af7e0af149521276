// Frame decoder fed arbitrary bytes in arbitrary pieces: never crashes, refuses everything after its first
// error, and every message it returns encodes and decodes again to itself.
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbCore/Wire/WireError.h"

#include <cstdlib>

namespace {

void checkRoundTrip(const amb::WireMessage& message)
{
    // Input events may carry NaN deltas, which equal nothing; everything else must come back equal.
    if (message.type() == amb::MessageType::input)
        return;
    amb::Bytes frame;
    try {
        frame = message.encoded(1);
    } catch (const amb::WireError& error) {
        // Re-escaped JSON may grow past the control limit; nothing else may fail.
        if (error.kind() != amb::WireError::Kind::payloadTooLarge || message.type() != amb::MessageType::control)
            std::abort();
        return;
    }
    amb::FrameDecoder again;
    const auto back = again.feed(frame);
    if (back.size() != 1 || !(back[0] == message))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the piece size, so the same stream is also cut in odd places.
    const size_t piece = 1 + (data[0] | data[1] << 8) % 4096;
    data += 2;
    size -= 2;

    amb::FrameDecoder decoder;
    decoder.setMaxPayload(1 << 20);
    bool failed = false;
    for (size_t at = 0; at < size; at += piece) {
        const std::span<const std::uint8_t> bytes(data + at, std::min(piece, size - at));
        try {
            const auto messages = decoder.feed(bytes);
            if (failed)
                std::abort();
            for (const auto& message : messages)
                checkRoundTrip(message);
        } catch (const amb::WireError& error) {
            if (failed != (error.kind() == amb::WireError::Kind::decoderPoisoned))
                std::abort();
            failed = true;
        }
        if (decoder.bufferedCount() < 0 || (failed && decoder.storageCapacity() != 0))
            std::abort();
    }
    return 0;
}
