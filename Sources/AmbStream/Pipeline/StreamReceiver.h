#pragma once

#include "AmbStream/Codec/VideoDecoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>

namespace amb {

// The host end of the video streams of one connection: admits frames, keeps one decoder per stream, and
// decodes each frame as it arrives. `handle` runs on the connection's reader thread and calls `output` there
// with no lock held (so the output may remove the stream); `allow`, `remove` and the callback setter run on
// the owner's. Never throws: failures are counted and reported through `onDecodeError`
// (on the reader thread, outside the lock), and the stream waits for its next key frame with parameter sets.
class StreamReceiver {
public:
    using Output = std::function<void(const DecodedFrame&)>;
    using DecodeErrorHandler = std::function<void(std::uint32_t streamID)>;

    // Restricted: only allowed streams are decoded; others are dropped without a decoder or a count.
    explicit StreamReceiver(bool restricted, DecompressionSessionFactory factory = makeAvDecompressionSession);

    void allow(std::uint32_t streamID);
    void handle(const VideoFrameHeader& header, std::span<const std::uint8_t> payload, const Output& output);
    // Forgets the stream; waits for a decode of it in progress on the reader thread to finish.
    void remove(std::uint32_t streamID);

    std::uint64_t decodeErrors() const;
    void setOnDecodeError(DecodeErrorHandler handler);

private:
    // A decoder's calls must not overlap: `busy` is held around each, never together with `lock_`.
    struct Stream {
        explicit Stream(DecompressionSessionFactory factory) : decoder(std::move(factory)) {}
        std::mutex busy;
        VideoDecoder decoder;
    };

    const DecompressionSessionFactory factory_;
    mutable std::mutex lock_;
    std::map<std::uint32_t, std::shared_ptr<Stream>> decoders_;
    std::optional<std::set<std::uint32_t>> allowed_;
    std::uint64_t decodeErrors_ = 0;
    DecodeErrorHandler onDecodeError_;
};

} // namespace amb
