/*
 * Checks the two video encoders and the H.264 frame packaging by handing a pixel buffer and frame
 * info to an encoder through encodeAll and inspecting the headers and payloads that come back. The
 * raw encoder must send a key frame that keeps the row stride. The H.264 encoder is checked for
 * its bit rate, for parameter-set flags on first and requested key frames, for refusing other
 * sizes, and for failing after invalidate. It is also checked for falling back when a session
 * refuses low-latency rate control. FakeSession and the factory lambdas stand in for the
 * compression session, and packageSample output is read back with H264Payload::decode so that flag
 * and layout are checked together.
 */
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbStream/Codec/H264Encoder.h"
#include "AmbStream/Codec/H264Payload.h"
#include "AmbStream/Codec/PixelBuffers.h"
#include "AmbStream/Codec/RawEncoder.h"
#include "Support/Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace amb {
namespace {

using Flags = VideoFrameHeader::Flags;
using test::hex;

// Shared frame metadata in which each field has its own value, so the tests can see every one
// copied into the header unchanged.
const FrameInfo info{.streamID = 7, .frameID = 3, .timestampNs = 123456789, .contentScale = 200, .inputEcho = 9,
                     .nativeScale = 100};

// Collects the frames the encoder hands to its callback, in order; the tests expect one call to
// give exactly one frame.
std::vector<EncodedFrame> encodeAll(VideoEncoder& encoder, const PixelBufferRef& buffer, FrameInfo frameInfo = info)
{
    std::vector<EncodedFrame> out;
    encoder.encode(buffer, frameInfo, [&out](EncodedFrame frame) { out.push_back(std::move(frame)); });
    return out;
}

TEST(RawEncoder, SendsRowsWithStrideAsKeyFrame)
{
    RawEncoder encoder;
    // Width 5 needs 20 bytes of BGRA per row, yet the buffer's rows are 64 bytes long; byte 19 of
    // row 1 is the last byte of its fifth pixel.
    const auto buffer = PixelBuffers::make(5, 2);
    buffer->row(1)[19] = 0x42;
    const auto frames = encodeAll(encoder, buffer);
    ASSERT_EQ(frames.size(), 1u);
    const VideoFrameHeader& header = frames[0].header;
    EXPECT_EQ(header.flags, Flags::keyframe());
    EXPECT_EQ(header.codec, VideoCodec::rawBGRA);
    EXPECT_EQ(header.bytesPerRow, 64u);
    EXPECT_EQ(header.pixelFormat, 0x42475241u);
    EXPECT_EQ(header.width, 5u);
    EXPECT_EQ(header.height, 2u);
    EXPECT_EQ(header.guestTimestampNs, info.timestampNs);
    EXPECT_EQ(header.frameID, info.frameID);
    EXPECT_EQ(header.streamID, info.streamID);
    EXPECT_EQ(header.contentScale, 200);
    EXPECT_EQ(header.nativeScale, 100);
    EXPECT_EQ(header.inputEcho, 9u);
    // The payload keeps the padded stride: 2 rows × 64 bytes = 128, so the marked byte lands at 64
    // + 19.
    EXPECT_EQ(frames[0].payload.size(), 128u);
    EXPECT_EQ(frames[0].payload[64 + 19], 0x42);
}

TEST(H264Encoder, BitRateAndErrorTexts)
{
    // For 640×400 at 30 fps and 0.12 the plain product is 921,600, yet 1,000,000 is expected;
    // 1920×1080 at 60 fps gives exactly 14,929,920.
    EXPECT_EQ(H264Encoder::averageBitRate(640, 400, 30, 0.12), 1'000'000);
    EXPECT_EQ(H264Encoder::averageBitRate(1920, 1080, 60, 0.12), 14'929'920);
    EXPECT_EQ(EncoderError::encode(-1).description(), "encode(-1)");
    EXPECT_EQ(EncoderError::sizeChanged().description(), "sizeChanged");
    EXPECT_EQ(EncoderError::sessionCreate(-22).description(), "sessionCreate(-22)");
}

TEST(H264Encoder, KeyFramesCarryParameterSetsOnlyWhenDueOrAsked)
{
    // At scale 0.25 the pattern is 160 pixels wide, which the width check below expects.
    SyntheticTestPattern pattern(0.25);
    H264Encoder encoder(pattern.pixelWidth(), pattern.pixelHeight(), 30, 0.12);
    std::vector<Flags> flags;
    for (int i = 0; i < 5; ++i) {
        // Frame 0 is the first frame and frame 3 is requested, so only those two should be key
        // frames carrying both parameter sets.
        if (i == 3)
            encoder.requestKeyframe();
        const auto frames = encodeAll(encoder, pattern.nextFrame().buffer);
        ASSERT_EQ(frames.size(), 1u) << i;
        const VideoFrameHeader& header = frames[0].header;
        EXPECT_EQ(header.codec, VideoCodec::h264);
        EXPECT_EQ(header.bytesPerRow, 0u);
        EXPECT_EQ(header.pixelFormat, 0u);
        EXPECT_EQ(header.width, 160u);
        EXPECT_EQ(header.guestTimestampNs, info.timestampNs);
        const bool sets = header.flags.contains(Flags::parameterSets());
        // Decode is told by the header flag whether a set list leads the payload, so a flag that
        // disagrees with the bytes would fail or misread here.
        const auto payload = H264Payload::decode(frames[0].payload, sets);
        EXPECT_EQ(payload.parameterSets.size(), sets ? 2u : 0u);
        flags.push_back(header.flags);
    }
    const Flags key = Flags::keyframe() | Flags::parameterSets();
    EXPECT_EQ(flags, (std::vector<Flags>{key, {}, {}, key, {}}));
}

TEST(H264Encoder, RefusesOtherSizesAndWorkAfterInvalidate)
{
    H264Encoder encoder(64, 40, 30, 0.12);
    EXPECT_TRUE(encoder.lowLatencyRateControl());
    try {
        // 64×42 differs from the 64×40 the encoder was built for, so encoding throws sizeChanged
        // instead of producing a frame.
        encodeAll(encoder, PixelBuffers::make(64, 42));
        ADD_FAILURE();
    } catch (const EncoderError& error) {
        EXPECT_EQ(error, EncoderError::sizeChanged());
    }
    // Invalidating twice must be harmless; afterwards even a frame of the right size fails with
    // encode(-1).
    encoder.invalidate();
    encoder.invalidate();
    try {
        encodeAll(encoder, PixelBuffers::make(64, 40));
        ADD_FAILURE();
    } catch (const EncoderError& error) {
        EXPECT_EQ(error, EncoderError::encode(-1));
    }
}

// A session that records its settings and outputs what it is told to.
struct FakeSession : CompressionSession {
    // The sample every call reports; the keyframe flag is raised on top of it when the encoder
    // forces one.
    CompressedSample sample;
    std::int32_t encodeFrame(const PixelBuffer&, bool forceKeyframe, Handler handler) override
    {
        auto out = sample;
        out.keyframe = out.keyframe || forceKeyframe;
        // The handler runs with status 0 before encodeFrame returns, so the output reaches the
        // encoder synchronously.
        handler(0, out);
        return 0;
    }
    void completeFrames() override {}
};

TEST(H264Encoder, FallsBackWithoutLowLatencyRateControl)
{
    std::vector<CompressionSettings> tried;
    // Records every attempted setting and refuses any that asks for low-latency rate control, with
    // status -5.
    auto refuseLowLatency = [&tried](const CompressionSettings& settings, std::int32_t& status)
        -> std::shared_ptr<CompressionSession> {
        tried.push_back(settings);
        if (settings.lowLatencyRateControl) {
            status = -5;
            return nullptr;
        }
        return std::make_shared<FakeSession>();
    };
    H264Encoder encoder(640, 400, 30, 0.12, refuseLowLatency);
    EXPECT_FALSE(encoder.lowLatencyRateControl());
    // Two attempts: the low-latency one, then the fallback without it, which keeps a key interval
    // of 300 frames (ten times the 30 fps given) and the 1,000,000 bit rate.
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[1].maxKeyFrameInterval, 300);
    EXPECT_EQ(tried[1].averageBitRate, 1'000'000);

    auto refuseAll = [](const CompressionSettings&, std::int32_t& status) -> std::shared_ptr<CompressionSession> {
        status = -7;
        return nullptr;
    };
    try {
        // When every attempt is refused, the constructor throws sessionCreate carrying the refusal
        // status -7.
        H264Encoder failing(64, 40, 30, 0.12, refuseAll);
        ADD_FAILURE();
    } catch (const EncoderError& error) {
        EXPECT_EQ(error, EncoderError::sessionCreate(-7));
    }
}

TEST(H264Encoder, ParameterSetFlagOnlyWithAListTheReaderAccepts)
{
    // One access unit with a four-byte length; tooLong is one byte more than the 65,535 a two-byte
    // set length can hold.
    const Bytes unit = hex("00000001 65");
    const Bytes tooLong(65'536, 0x67);
    struct Case {
        const char* name;
        bool keyframe;
        std::vector<Bytes> sets;
        Flags flags;
        std::size_t setsWritten;
    };
    // The flag appears only when at least two usable sets remain after empty and over-long ones
    // are dropped, at most eight are written, and it is absent on a non-key frame.
    const Case cases[] = {
        {"two sets", true, {hex("67"), hex("68")}, Flags::keyframe() | Flags::parameterSets(), 2},
        {"one set", true, {hex("67")}, Flags::keyframe(), 0},
        {"no sets", true, {}, Flags::keyframe(), 0},
        {"empty sets skipped", true, {hex("67"), {}, {}}, Flags::keyframe(), 0},
        {"one set left after skipping a long one", true, {hex("67"), tooLong}, Flags::keyframe(), 0},
        {"nine sets", true, std::vector<Bytes>(9, hex("68")), Flags::keyframe() | Flags::parameterSets(), 8},
        {"not a key frame", false, {hex("67"), hex("68")}, Flags{}, 0},
    };
    for (const auto& c : cases) {
        // Whether or not sets are written, the access unit must come through unchanged.
        const auto frame = packageSample({unit, c.keyframe, c.sets}, info, 16, 16);
        EXPECT_EQ(frame.header.flags, c.flags) << c.name;
        const auto payload = H264Payload::decode(frame.payload, frame.header.flags.contains(Flags::parameterSets()));
        EXPECT_EQ(payload.parameterSets.size(), c.setsWritten) << c.name;
        EXPECT_EQ(payload.avcc, unit) << c.name;
    }
}

} // namespace
} // namespace amb
