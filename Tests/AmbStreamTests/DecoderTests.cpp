/*
 * Round-trips pictures through both codecs and VideoDecoder, and checks what comes back: sizes,
 * colours, headers, raw row padding, when a decompression session is made or kept, and that
 * damaged frames end in a caught error rather than a crash. The helpers encode a list of buffers
 * with increasing frame numbers and collect the callback output of a decode into an optional. The
 * H.264 tests check the decoded pixels. The session tests count calls to an injected session
 * factory while feeding real key and delta frames in a chosen order.
 */
#include "AmbCore/Wire/WireError.h"
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Capture/TestPatternProbe.h"
#include "AmbStream/Codec/H264Encoder.h"
#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/RawEncoder.h"
#include "AmbStream/Codec/VideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace amb {
namespace {

using Flags = VideoFrameHeader::Flags;

std::vector<EncodedFrame> encodeFrames(VideoEncoder& encoder, const std::vector<PixelBufferRef>& buffers)
{
    std::vector<EncodedFrame> out;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // Frame numbers and time stamps start at 1, not 0: the third buffer gets frameID 3 and
        // 1000 × 3 = 3000 ns.
        const FrameInfo info{.streamID = 1, .frameID = i + 1, .timestampNs = 1000 * (i + 1)};
        encoder.encode(buffers[i], info, [&out](EncodedFrame frame) { out.push_back(std::move(frame)); });
    }
    return out;
}

std::optional<DecodedFrame> decodeOne(VideoDecoder& decoder, const EncodedFrame& frame)
{
    std::optional<DecodedFrame> decoded;
    // The optional stays empty when the decoder never calls back, which is what the ASSERT_TRUE
    // checks on the result catch.
    decoder.decode(frame.header, frame.payload, [&decoded](const DecodedFrame& out) { decoded = out; });
    return decoded;
}

// Horizontal and vertical ramps, so cropping and row order show in the decoded picture.
PixelBufferRef ramp(int width, int height)
{
    auto buffer = PixelBuffers::make(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 4 * x;
            // The max with 1 keeps a one-pixel-wide picture from dividing by zero; at width 64, x
            // = 63 gives 63 × 255 / 63 = 255.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return buffer;
}

TEST(VideoDecoder, RoundTripsTestPatternInBothCodecs)
{
    // 0.2578125 gives the odd size 165 × 103.
    for (const double scale : {0.25, 0.2578125, 0.5}) {
        for (const VideoCodec codec : VideoCodecs::all) {
            SyntheticTestPattern pattern(scale);
            std::vector<PixelBufferRef> buffers;
            std::vector<std::uint64_t> counters;
            // The input event goes in before the third frame, so frames 0 and 1 show the square
            // dark and frames 2 and 3 show it white, as the probe check below expects.
            for (int i = 0; i < 4; ++i) {
                if (i == 2)
                    pattern.apply({.kind = InputEvent::Kind::keyDown, .keyCode = 122, .sequence = 1});
                auto frame = pattern.nextFrame();
                buffers.push_back(frame.buffer);
                counters.push_back(frame.counter);
            }
            const auto encoder = makeEncoder(codec, pattern.pixelWidth(), pattern.pixelHeight(), 30);
            const auto frames = encodeFrames(*encoder, buffers);
            ASSERT_EQ(frames.size(), buffers.size());
            VideoDecoder decoder;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const auto decoded = decodeOne(decoder, frames[i]);
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->header, frames[i].header);
                EXPECT_EQ(decoded->pixelBuffer->width(), pattern.pixelWidth());
                EXPECT_EQ(decoded->pixelBuffer->height(), pattern.pixelHeight());
                // The probe reads the counter back out of the decoded picture, so it must survive
                // lossy H.264 as well as the raw codec.
                EXPECT_EQ(TestPatternProbe::counter(*decoded->pixelBuffer, scale, 0), counters[i])
                    << scale << " codec " << int(codec) << " frame " << i;
                EXPECT_EQ(TestPatternProbe::squareIsWhite(*decoded->pixelBuffer, scale, 0), i >= 2);
            }
        }
    }
}

// One-pixel stripes of pure red and pure blue: the colour of each 2 × 2 block is purple, which H.264's
// quarter-size chroma can only keep when it averages the block rather than picking one of its pixels
// (picking fringes coloured text and turns the stripes all red or all blue).
TEST(VideoDecoder, H264KeepsTheAverageColourOfFineDetail)
{
    struct Case {
        const char* name;
        bool vertical;
    };
    for (const Case c : {Case {"vertical stripes", true}, Case {"horizontal stripes", false}}) {
        const int size = 64;
        auto picture = PixelBuffers::make(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool red = (c.vertical ? x : y) % 2 == 0;
                std::uint8_t* p = picture->row(y) + 4 * x;
                p[0] = red ? 0 : 255; // B
                p[1] = 0;
                p[2] = red ? 255 : 0; // R
                p[3] = 255;
            }
        const auto encoder = makeEncoder(VideoCodec::h264, size, size, 30);
        const auto frames = encodeFrames(*encoder, {picture});
        ASSERT_EQ(frames.size(), 1u) << c.name;
        VideoDecoder decoder;
        const auto decoded = decodeOne(decoder, frames[0]);
        ASSERT_TRUE(decoded) << c.name;
        double red = 0, blue = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const std::uint8_t* p = decoded->pixelBuffer->row(y) + 4 * x;
                blue += p[0];
                red += p[2];
            }
        // Half the pixels carry 255 in a channel and half carry 0, so an average that keeps the
        // colour is 255 / 2 = 127.5; 25 is the allowed drift.
        red /= size * size;
        blue /= size * size;
        EXPECT_NEAR(red, 127.5, 25) << c.name;
        EXPECT_NEAR(blue, 127.5, 25) << c.name;
    }
}

TEST(VideoDecoder, H264KeepsSizeAtTheLimitsAndOddSizes)
{
    struct Size {
        int width, height;
    };
    // The sizes cover a single pixel, odd sizes, and pictures 16384 long in one direction and 2 in
    // the other.
    for (const Size size : {Size{1, 1}, {3, 5}, {16384, 2}, {2, 16384}, {31, 17}}) {
        // A flat colour: chroma subsampling blurs any detail of one- and two-pixel pictures.
        const auto source = PixelBuffers::make(size.width, size.height);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                std::memcpy(source->row(y) + 4 * x, "\xC0\x80\x30\xFF", 4);
        H264Encoder encoder(size.width, size.height, 30, 0.12);
        const auto frames = encodeFrames(encoder, {source, source});
        ASSERT_EQ(frames.size(), 2u) << size.width << "x" << size.height;
        VideoDecoder decoder;
        for (const auto& frame : frames) {
            const auto decoded = decodeOne(decoder, frame);
            ASSERT_TRUE(decoded);
            const PixelBuffer& image = *decoded->pixelBuffer;
            ASSERT_EQ(image.width(), size.width);
            ASSERT_EQ(image.height(), size.height);
            // Only the first and last pixel are checked, which is enough to show the flat colour
            // reaches both ends after cropping.
            for (const auto& [x, y] : {std::pair{0, 0}, {size.width - 1, size.height - 1}}) {
                const auto got = *PixelBuffers::pixel(image, x, y);
                EXPECT_NEAR(got.b, 0xC0, 12) << size.width << "x" << size.height << " at " << x << "," << y;
                EXPECT_NEAR(got.g, 0x80, 12) << size.width << "x" << size.height << " at " << x << "," << y;
                EXPECT_NEAR(got.r, 0x30, 12) << size.width << "x" << size.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(VideoDecoder, RawRowsWiderThanThePicture)
{
    VideoFrameHeader header;
    header.codec = VideoCodec::rawBGRA;
    header.width = 2;
    header.height = 2;
    // Each row of two BGRA pixels needs 8 bytes, so bytesPerRow 12 leaves 4 padding bytes (the 9s)
    // per row. Pixel (1, 1) then starts at 12 + 4 = 16 and reads 15, 16, 17, 18.
    header.bytesPerRow = 12;
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 11, 12, 13, 14, 15, 16, 17, 18, 9, 9, 9, 9};
    VideoDecoder decoder;
    const auto decoded = decodeOne(decoder, {header, payload});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(PixelBuffers::pixel(*decoded->pixelBuffer, 1, 0), (PixelBuffers::Pixel{5, 6, 7, 8}));
    EXPECT_EQ(PixelBuffers::pixel(*decoded->pixelBuffer, 1, 1), (PixelBuffers::Pixel{15, 16, 17, 18}));
}

// Real frames of a small stream: a key frame with sets, then two frames without.
struct Stream {
    std::vector<EncodedFrame> frames;
    explicit Stream(int width = 64, int height = 40, int count = 3)
    {
        // Every frame gets the same ramp, so only the first is a key frame carrying the parameter
        // sets and the others are delta frames.
        H264Encoder encoder(width, height, 30, 0.12);
        std::vector<PixelBufferRef> buffers;
        for (int i = 0; i < count; ++i)
            buffers.push_back(ramp(width, height));
        frames = encodeFrames(encoder, buffers);
    }
};

// Gives the caught exception of type E, or nullopt when run returns normally. Exceptions of any
// other type pass through and fail the calling test.
template <typename E>
std::optional<E> errorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

TEST(VideoDecoder, SessionFollowsTheParameterSets)
{
    int sessionsMade = 0;
    // Passed to VideoDecoder as its session factory, so sessionsMade counts every session the
    // decoder builds.
    auto counting = [&sessionsMade](const std::vector<Bytes>& sets) {
        ++sessionsMade;
        return makeAvDecompressionSession(sets);
    };
    const Stream small;
    const Stream other(96, 40, 1);
    VideoDecoder decoder(counting);

    // No sets yet.
    EXPECT_EQ(errorOf<DecoderError>([&] { decodeOne(decoder, small.frames[1]); }), DecoderError::noParameterSets());
    EXPECT_EQ(sessionsMade, 0);

    decodeOne(decoder, small.frames[0]);
    decodeOne(decoder, small.frames[1]);
    // Sending the same key frame again repeats the sets already in use, so the count stays at 1.
    decodeOne(decoder, small.frames[0]);
    EXPECT_EQ(sessionsMade, 1);
    // Two sets come from the key frame: the SPS and the PPS.
    EXPECT_EQ(decoder.lastSets().size(), 2u);

    // The 96-wide stream has different sets, so the decoder builds a second session.
    decodeOne(decoder, other.frames[0]);
    EXPECT_EQ(sessionsMade, 2);

    // A malformed access unit fails before the session is touched, which stays.
    EncodedFrame broken = small.frames[1];
    broken.payload.back() ^= 0;
    // The extra trailing byte cannot hold a full length prefix, so payload parsing throws before
    // any decode.
    broken.payload.push_back(0);
    EXPECT_EQ(errorOf<WireError>([&] { decodeOne(decoder, broken); }),
              WireError::malformedPayload("truncated NAL length"));
    EXPECT_TRUE(decoder.hasSession());

    decoder.invalidate();
    EXPECT_TRUE(decoder.lastSets().empty());
    // invalidate dropped the stored sets, so even the sets of the last session count as new here.
    decodeOne(decoder, other.frames[0]);
    EXPECT_EQ(sessionsMade, 3);
}

TEST(VideoDecoder, FailedConfigurationLeavesItEmpty)
{
    const Stream stream;
    // A factory that always throws checks that a failed configuration keeps neither a session nor
    // the sets.
    VideoDecoder refusing([](const std::vector<Bytes>&) -> std::unique_ptr<DecompressionSession> {
        throw DecoderError::session(-3);
    });
    EXPECT_EQ(errorOf<DecoderError>([&] { decodeOne(refusing, stream.frames[0]); }), DecoderError::session(-3));
    EXPECT_FALSE(refusing.hasSession());
    // A delta frame right after the failure finds no stored sets, so the refused sets were not
    // kept.
    EXPECT_EQ(errorOf<DecoderError>([&] { decodeOne(refusing, stream.frames[1]); }), DecoderError::noParameterSets());

    // Sets that are no SPS and PPS give no format.
    VideoDecoder decoder;
    EncodedFrame bogus = stream.frames[0];
    // Keeps the key frame's slice data but swaps its sets for two two-byte units that are not SPS
    // or PPS.
    bogus.payload = H264Payload({{0x06, 1}, {0x06, 2}}, H264Payload::decode(stream.frames[0].payload, true).avcc).encoded();
    const auto error = errorOf<DecoderError>([&] { decodeOne(decoder, bogus); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecoderError::Kind::formatDescription);
    EXPECT_EQ(DecoderError::noParameterSets().description(), "noParameterSets");
    EXPECT_EQ(DecoderError::decode(-1).description(), "decode(-1)");
}

// Damaged frames must fail cleanly or decode to something; never crash (the sanitizer builds watch this).
TEST(VideoDecoder, DamagedPayloadsNeverCrash)
{
    const Stream stream(64, 48, 3);
    const EncodedFrame& key = stream.frames[0];
    const H264Payload keyPayload = H264Payload::decode(key.payload, true);
    const Bytes& sps = keyPayload.parameterSets[0];
    const Bytes& pps = keyPayload.parameterSets[1];

    struct Damage {
        const char* name;
        std::function<void(EncodedFrame&)> apply;
    };
    auto withPayload = [&](std::vector<Bytes> sets, Bytes avcc) {
        return [sets, avcc](EncodedFrame& frame) { frame.payload = H264Payload(sets, avcc).encoded(); };
    };
    Bytes flippedUnit = keyPayload.avcc;
    // Flipping starts at offset 8, so the 4-byte length prefix stays intact and only bytes inside
    // the slice change.
    for (std::size_t i = 8; i < flippedUnit.size(); i += 7)
        flippedUnit[i] ^= 0x5A;
    Bytes halfUnit(keyPayload.avcc.begin(), keyPayload.avcc.begin() + static_cast<std::ptrdiff_t>(keyPayload.avcc.size() / 2));
    // The length prefix is rewritten to the 16-bit count of the bytes left, so the framing still
    // parses and only the slice itself is cut.
    halfUnit[0] = 0, halfUnit[1] = 0;
    const std::uint32_t n = static_cast<std::uint32_t>(halfUnit.size() - 4);
    halfUnit[2] = static_cast<std::uint8_t>(n >> 8), halfUnit[3] = static_cast<std::uint8_t>(n);
    Bytes spsCut(sps.begin(), sps.begin() + 3);
    Bytes spsFlipped = sps;
    for (std::size_t i = 1; i < spsFlipped.size(); ++i)
        spsFlipped[i] ^= 0xFF;
    Bytes huge = sps;
    // Appends 64 bytes of 0xFF after a valid SPS.
    huge.insert(huge.end(), 64, 0xFF);
    // The prefix 6 matches the six bytes after it, so this unit passes framing checks and only its
    // content is junk.
    const Bytes junkUnit = {0, 0, 0, 6, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    const Damage damages[] = {
        {"payload cut short", [](EncodedFrame& f) { f.payload.resize(f.payload.size() / 2); }},
        {"payload empty", [](EncodedFrame& f) { f.payload.clear(); }},
        {"flag cleared", [](EncodedFrame& f) { f.header.flags.remove(Flags::parameterSets()); }},
        {"flag set on a delta frame", [](EncodedFrame& f) { f.header.flags.insert(Flags::parameterSets()); }},
        {"slice bytes flipped", withPayload({sps, pps}, flippedUnit)},
        {"slice cut in half", withPayload({sps, pps}, halfUnit)},
        {"junk slice", withPayload({sps, pps}, junkUnit)},
        {"sets swapped", withPayload({pps, sps}, keyPayload.avcc)},
        {"SPS cut", withPayload({spsCut, pps}, keyPayload.avcc)},
        {"SPS inverted", withPayload({spsFlipped, pps}, keyPayload.avcc)},
        {"SPS with trailing junk", withPayload({huge, pps}, keyPayload.avcc)},
        {"two SPS", withPayload({sps, sps}, keyPayload.avcc)},
        {"header larger than picture", [](EncodedFrame& f) { f.header.width = 640; }},
        {"codec switched to raw", [](EncodedFrame& f) { f.header.codec = VideoCodec::rawBGRA; f.header.bytesPerRow = 256; }},
    };
    // A fixed seed makes the random rounds below the same on every run.
    std::srand(7);
    for (const auto& damage : damages) {
        // Each damage on the key frame of a fresh decoder, and on a delta frame of a running one.
        for (const std::size_t index : {std::size_t{0}, std::size_t{1}}) {
            VideoDecoder decoder;
            // For the delta case the decoder first takes the intact key frame, so the damage meets
            // a decoder that already has a session.
            if (index == 1)
                decodeOne(decoder, key);
            EncodedFrame frame = stream.frames[index];
            damage.apply(frame);
            try {
                decodeOne(decoder, frame);
            } catch (const DecoderError&) {
            } catch (const WireError&) {
            } catch (const PixelBufferError&) {
            }
            // The stream recovers at the next intact key frame.
            decoder.invalidate();
            EXPECT_TRUE(decodeOne(decoder, key)) << damage.name;
        }
    }
    // Random bytes behind valid sets.
    VideoDecoder decoder;
    for (int round = 0; round < 50; ++round) {
        // Units are 5 to 204 bytes long, and the 4-byte prefix is then set to the length of the
        // rest, so framing always parses.
        Bytes unit(4 + 1 + static_cast<std::size_t>(std::rand() % 200));
        for (auto& byte : unit)
            byte = static_cast<std::uint8_t>(std::rand());
        const std::uint32_t length = static_cast<std::uint32_t>(unit.size() - 4);
        unit[0] = 0, unit[1] = 0, unit[2] = static_cast<std::uint8_t>(length >> 8), unit[3] = static_cast<std::uint8_t>(length);
        EncodedFrame frame = key;
        withPayload({sps, pps}, unit)(frame);
        try {
            // Only DecoderError is caught here. The framing is valid, so a WireError or a crash
            // fails the test.
            decodeOne(decoder, frame);
        } catch (const DecoderError&) {
        }
    }
}

} // namespace
} // namespace amb
