// Wire header and video frame header decoding from arbitrary bytes: never crashes, never reads past the
// input, and a failure leaves the reader where it was.
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbCore/Wire/WireError.h"
#include "AmbCore/Wire/WireHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    {
        amb::ByteReader reader(bytes);
        try {
            const auto header = amb::WireHeader::decode(reader);
            amb::ByteWriter writer;
            header.encode(writer);
            if (!std::equal(writer.data.begin(), writer.data.begin() + 16, data))
                std::abort();
        } catch (const amb::WireError&) {
            if (reader.offset() != 0)
                std::abort();
        }
    }
    {
        amb::ByteReader reader(bytes);
        try {
            const auto header = amb::VideoFrameHeader::decode(reader);
            header.validateRaw(reader.remaining());
        } catch (const amb::WireError&) {
        }
    }
    return 0;
}
