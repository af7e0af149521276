// H.264 payload reading from arbitrary bytes, then the video decoder on the same bytes: a payload that reads
// re-encodes to the same payload, and nothing the decoder is given crashes it.
#include "AmbCore/Wire/WireError.h"
#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBufferError.h"
#include "AmbStream/Codec/VideoDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool hasSets = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    try {
        const auto payload = amb::H264Payload::decode(bytes, hasSets);
        if (!(amb::H264Payload::decode(payload.encoded(), hasSets) == payload))
            std::abort();
    } catch (const amb::WireError&) {
        return 0;
    }
    amb::VideoFrameHeader header;
    header.codec = amb::VideoCodec::h264;
    header.width = 64;
    header.height = 48;
    if (hasSets)
        header.flags = amb::VideoFrameHeader::Flags::parameterSets();
    amb::VideoDecoder decoder;
    try {
        decoder.decode(header, bytes, [](const amb::DecodedFrame&) {});
    } catch (const amb::DecoderError&) {
    } catch (const amb::PixelBufferError&) {
    }
    return 0;
}
