#pragma once

#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/WireHeader.h"
#include "AmbCore/Wire/WireMessage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace amb {

// Cuts wire messages out of a byte stream fed in pieces of any size. Owned and used by one connection's
// reader thread; no locks. The first error poisons the decoder for good: it drops what it holds and
// answers every later feed with decoderPoisoned.
//
// Bytes are taken from each piece only as far as the current frame needs them, so the decoder never
// holds more than one frame and its header; a video picture is copied straight from the piece into
// the buffer the returned message owns.
class FrameDecoder {
public:
    // An extra limit on payload length on top of each type's own; a length equal to it passes.
    std::optional<std::uint32_t> maxPayload() const { return maxPayload_; }
    void setMaxPayload(std::optional<std::uint32_t> limit) { maxPayload_ = limit; }

    // Bytes received and not yet consumed: a pending header's 16 bytes are not counted, the part of its
    // payload received so far is.
    std::int64_t bufferedCount() const;

    // Every message completed by these bytes, in order. Throws WireError: badMagic as soon as four bytes
    // are in, unsupportedVersion, unknownType, payloadTooLarge as soon as a header is in, a payload's
    // decoding error, decoderPoisoned after any of these. Messages completed earlier in the same call are
    // lost with the error.
    std::vector<WireMessage> feed(std::span<const std::uint8_t> bytes);

    // Storage the decoder holds at the moment, in bytes (for tests of its memory behaviour).
    size_t storageCapacity() const { return buffer_.capacity() + picture_.capacity(); }

private:
    std::optional<WireMessage> next(std::span<const std::uint8_t>& input);
    std::optional<WireMessage> nextPayload(std::span<const std::uint8_t>& input);
    std::optional<WireMessage> nextVideoPayload(std::span<const std::uint8_t>& input);
    // Moves up to `count` bytes from the front of `input` to the end of `buffer_`.
    void append(std::span<const std::uint8_t>& input, size_t count);
    // Empties a fully consumed buffer, keeping small storage for reuse and giving large storage back.
    void resetBuffer();
    void compact();
    void releaseAll();

    Bytes buffer_;
    size_t start_ = 0;
    std::optional<WireHeader> pendingHeader_;
    bool poisoned_ = false;
    std::optional<std::uint32_t> maxPayload_;

    // A pending video payload goes straight into its video header bytes and its picture.
    bool directVideo_ = false;
    std::array<std::uint8_t, VideoFrameHeader::size> videoHead_{};
    size_t videoHeadCount_ = 0;
    Bytes picture_;
};

} // namespace amb
