/*
 * Splits a byte stream into wire messages. feed calls next until the input runs out. next first
 * collects a header into buffer_, then routes the payload either into buffer_ or, for a video
 * frame, straight into videoHead_ and picture_. start_ marks the consumed front of buffer_, and
 * resetBuffer and compact reclaim it. Any exception poisons the decoder and frees its storage.
 */
#include "AmbCore/Wire/FrameDecoder.h"

#include "AmbCore/Wire/WireError.h"

#include <algorithm>

namespace amb {
namespace {

// A consumed buffer larger than this gives its storage back (after a big frame the decoder holds none).
constexpr size_t retainLimit = 0xFFFFF;

} // namespace

// While direct video is pending, buffer_ holds no unconsumed bytes, because the header was
// consumed exactly, so the video head and picture supply the count.
std::int64_t FrameDecoder::bufferedCount() const
{
    size_t count = buffer_.size() - start_;
    if (directVideo_)
        count += videoHeadCount_ + picture_.size();
    return static_cast<std::int64_t>(count);
}

std::vector<WireMessage> FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    if (poisoned_)
        throw WireError::decoderPoisoned();
    std::vector<WireMessage> messages;
    try {
        // next returns nullopt only once the input is used up mid-frame or at a frame boundary.
        // The loop therefore stops exactly when this piece is exhausted.
        while (auto message = next(bytes))
            messages.push_back(std::move(*message));
    } catch (...) {
        // Poison before releasing and rethrowing, so later calls see decoderPoisoned instead of
        // resuming from half-parsed state.
        poisoned_ = true;
        releaseAll();
        throw;
    }
    compact();
    return messages;
}

// Clamping to input.size() lets callers ask for a whole remainder even when the piece is shorter.
void FrameDecoder::append(std::span<const std::uint8_t>& input, size_t count)
{
    count = std::min(count, input.size());
    buffer_.insert(buffer_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(count));
    input = input.subspan(count);
}

std::optional<WireMessage> FrameDecoder::next(std::span<const std::uint8_t>& input)
{
    if (!pendingHeader_) {
        const size_t have = buffer_.size() - start_;
        // Only the header's missing bytes are taken, so payload bytes stay in input for the
        // payload step.
        if (have < WireHeader::size)
            append(input, WireHeader::size - have);
        const size_t count = buffer_.size() - start_;
        if (count < 4)
            return std::nullopt;
        // With 4 to 15 header bytes in, the magic is checked early, so a stray stream fails after
        // four bytes instead of sixteen.
        if (count < WireHeader::size) {
            const std::uint32_t found = ByteReader(std::span<const std::uint8_t>(buffer_).subspan(start_, 4)).u32();
            if (found != WireHeader::magic)
                throw WireError::badMagic(found);
            return std::nullopt;
        }
        ByteReader reader(std::span<const std::uint8_t>(buffer_).subspan(start_, WireHeader::size));
        const WireHeader header = WireHeader::decode(reader);
        if (maxPayload_ && header.length > *maxPayload_)
            throw WireError::payloadTooLarge(MessageTypes::rawValue(header.type), header.length);
        pendingHeader_ = header;
        start_ += WireHeader::size;
        if (start_ == buffer_.size())
            resetBuffer();
        // A video payload shorter than its frame header is left to nextPayload and
        // WireMessage::decode to reject or handle.
        if (header.type == MessageType::video && header.length >= VideoFrameHeader::size) {
            directVideo_ = true;
            videoHeadCount_ = 0;
            picture_ = Bytes();
            picture_.reserve(header.length - VideoFrameHeader::size);
        } else {
            // Reserving the whole frame up front keeps the appends for this payload from
            // reallocating.
            buffer_.reserve(start_ + header.length);
        }
    }
    return directVideo_ ? nextVideoPayload(input) : nextPayload(input);
}

std::optional<WireMessage> FrameDecoder::nextPayload(std::span<const std::uint8_t>& input)
{
    const size_t length = pendingHeader_->length;
    const size_t have = buffer_.size() - start_;
    if (have < length)
        append(input, length - have);
    if (buffer_.size() - start_ < length)
        return std::nullopt;
    const WireHeader header = *pendingHeader_;
    // If decode throws, start_ and pendingHeader_ stay as they are; feed then poisons the decoder,
    // so nothing resumes from them.
    auto message = WireMessage::decode(header, std::span<const std::uint8_t>(buffer_).subspan(start_, length));
    start_ += length;
    pendingHeader_.reset();
    if (start_ == buffer_.size())
        resetBuffer();
    return message;
}

// Fills the video head first, then the picture, both in wire order from the front of input. A
// piece that ends inside either part simply returns nullopt, and the next call continues from the
// same counts.
std::optional<WireMessage> FrameDecoder::nextVideoPayload(std::span<const std::uint8_t>& input)
{
    const size_t headTake = std::min(videoHead_.size() - videoHeadCount_, input.size());
    std::copy_n(input.begin(), headTake, videoHead_.begin() + static_cast<std::ptrdiff_t>(videoHeadCount_));
    videoHeadCount_ += headTake;
    input = input.subspan(headTake);

    const size_t pictureLength = pendingHeader_->length - VideoFrameHeader::size;
    const size_t pictureTake = std::min(pictureLength - picture_.size(), input.size());
    picture_.insert(picture_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pictureTake));
    input = input.subspan(pictureTake);

    if (videoHeadCount_ < videoHead_.size() || picture_.size() < pictureLength)
        return std::nullopt;
    auto message = WireMessage::decodeVideo(videoHead_, std::move(picture_));
    // Reassigning gives the moved-from vector a known empty state for the next frame.
    picture_ = Bytes();
    directVideo_ = false;
    videoHeadCount_ = 0;
    pendingHeader_.reset();
    return message;
}

void FrameDecoder::resetBuffer()
{
    if (buffer_.capacity() > retainLimit)
        Bytes().swap(buffer_);
    else
        buffer_.clear();
    start_ = 0;
}

void FrameDecoder::compact()
{
    if (start_ == buffer_.size()) {
        resetBuffer();
    } else if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

void FrameDecoder::releaseAll()
{
    Bytes().swap(buffer_);
    Bytes().swap(picture_);
    start_ = 0;
    directVideo_ = false;
    videoHeadCount_ = 0;
}

} // namespace amb
