/*
 * Routes each incoming video frame to its stream's decoder, creating the decoder the first time a
 * stream is seen. lock_ guards the map of streams, and each decoder has its own busy mutex. handle
 * copies the stream's shared pointer under lock_, so remove can drop the entry while a decode
 * still holds the stream.
 */
#include "AmbStream/Pipeline/StreamReceiver.h"

#include <exception>
#include <optional>

namespace amb {

StreamReceiver::StreamReceiver(bool restricted, DecompressionSessionFactory factory) : factory_(std::move(factory))
{
    // Without this set every stream ID is admitted, and allow has no effect.
    if (restricted)
        allowed_.emplace();
}

void StreamReceiver::allow(std::uint32_t streamID)
{
    std::lock_guard guard(lock_);
    if (allowed_)
        allowed_->insert(streamID);
}

void StreamReceiver::handle(const VideoFrameHeader& header, std::span<const std::uint8_t> payload, const Output& output)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        if (allowed_ && !allowed_->contains(header.streamID))
            return;
        auto& slot = decoders_[header.streamID];
        // In unrestricted mode, a frame of a removed stream creates a fresh decoder.
        if (!slot)
            slot = std::make_shared<Stream>(factory_);
        stream = slot;
    }
    bool failed = false;
    std::optional<DecodedFrame> decoded;
    {
        std::lock_guard busy(stream->busy);
        try {
            // If the decoder delivers more than one frame, only the last is output.
            stream->decoder.decode(header, payload, [&decoded](const DecodedFrame& frame) { decoded = frame; });
        } catch (const std::exception&) {
            // A decoder that threw is invalidated rather than reused as it is.
            stream->decoder.invalidate();
            failed = true;
        }
    }
    // Outside every lock: the output may remove this very stream.
    if (decoded) {
        output(*decoded);
        return;
    }
    if (!failed)
        return;
    DecodeErrorHandler report;
    {
        std::lock_guard guard(lock_);
        ++decodeErrors_;
        // The handler is copied so it runs outside lock_, where it can call remove or
        // setOnDecodeError without locking the same mutex twice.
        report = onDecodeError_;
    }
    if (report)
        report(header.streamID);
}

void StreamReceiver::remove(std::uint32_t streamID)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        if (allowed_)
            allowed_->erase(streamID);
        if (const auto found = decoders_.find(streamID); found != decoders_.end()) {
            stream = std::move(found->second);
            decoders_.erase(found);
        }
    }
    if (stream) {
        // Waiting on busy lets a decode already in progress finish before the decoder is
        // invalidated.
        std::lock_guard busy(stream->busy);
        stream->decoder.invalidate();
    }
}

std::uint64_t StreamReceiver::decodeErrors() const
{
    std::lock_guard guard(lock_);
    return decodeErrors_;
}

void StreamReceiver::setOnDecodeError(DecodeErrorHandler handler)
{
    std::lock_guard guard(lock_);
    onDecodeError_ = std::move(handler);
}

} // namespace amb
