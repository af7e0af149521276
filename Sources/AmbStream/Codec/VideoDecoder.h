#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbStream/Codec/PixelBuffer.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// A received frame: its header as sent and the decoded BGRA picture of the header's size.
struct DecodedFrame {
    VideoFrameHeader header;
    PixelBufferRef pixelBuffer;
};

// Shown as the case name and its status, e.g. "decode(-1094995529)", or "noParameterSets".
class DecoderError : public Error {
public:
    enum class Kind { formatDescription, session, decode, noParameterSets };

    static DecoderError formatDescription(std::int32_t status) { return {Kind::formatDescription, status}; }
    static DecoderError session(std::int32_t status) { return {Kind::session, status}; }
    static DecoderError decode(std::int32_t status) { return {Kind::decode, status}; }
    static DecoderError noParameterSets() { return {Kind::noParameterSets, 0}; }

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    std::string_view caseName() const;
    bool operator==(const DecoderError& other) const { return kind_ == other.kind_ && status_ == other.status_; }

private:
    DecoderError(Kind kind, std::int32_t status) : kind_(kind), status_(status) { setText(describe()); }
    std::string describe() const;
    Kind kind_;
    std::int32_t status_;
};

// The H.264 library behind `VideoDecoder`, made for one list of parameter sets. Used from one thread at a time.
class DecompressionSession {
public:
    virtual ~DecompressionSession() = default;
    // Decodes one length-prefixed access unit into a BGRA picture of width × height (the top-left part of
    // the decoded picture). Throws DecoderError::decode when no picture comes out.
    virtual PixelBufferRef decode(std::span<const std::uint8_t> avcc, std::uint64_t timestampNs, int width, int height,
                                  PixelBufferPool& pool) = 0;
};

// Throws DecoderError::formatDescription (unusable sets) or DecoderError::session.
using DecompressionSessionFactory = std::function<std::unique_ptr<DecompressionSession>(const std::vector<Bytes>& sets)>;

// libavcodec's h264 decoder: low delay, no frame threading, so one access unit gives one picture.
std::unique_ptr<DecompressionSession> makeAvDecompressionSession(const std::vector<Bytes>& sets);

// Turns the video frames of one stream back into BGRA pictures. Not thread-safe: calls must not overlap.
// `decode` calls `output` once, on the calling thread, before returning, or throws DecoderError, WireError
// or PixelBufferError and calls nothing.
class VideoDecoder {
public:
    using Output = std::function<void(const DecodedFrame&)>;

    explicit VideoDecoder(DecompressionSessionFactory factory = makeAvDecompressionSession);

    void decode(const VideoFrameHeader& header, std::span<const std::uint8_t> payload, const Output& output);
    // Ends the session and forgets the parameter sets.
    void invalidate();

    bool hasSession() const { return session_ != nullptr; }
    const std::vector<Bytes>& lastSets() const { return lastSets_; }

private:
    void configure(const std::vector<Bytes>& sets);

    DecompressionSessionFactory factory_;
    std::unique_ptr<DecompressionSession> session_;
    std::vector<Bytes> lastSets_;
    PixelBufferPool pool_;
};

} // namespace amb
