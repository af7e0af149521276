/*
 * Wires one agent link's video to decoding and the frame slots. The link's video handler decodes
 * on the reader thread, puts each frame in the slots and calls `wake` only when a drain must be
 * scheduled; decode errors pass through the limiter to a key-frame request. The handlers capture
 * shared pointers, so the receiver, slots and limiter live as long as the handlers do.
 */
#include "Ambrel/Windows/Frames/NewestFrames.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Pipeline/StreamReceiver.h"

namespace amb {

NewestFrames::NewestFrames(const std::shared_ptr<AgentLink>& link, Options options)
    : receiver_(std::make_shared<StreamReceiver>(true, std::move(options.decoders))),
      slots_(std::make_shared<FrameSlots>()), limiter_(std::make_shared<KeyframeLimiter>())
{
    // Held weakly so that the decoder's error handler never keeps the link alive.
    std::weak_ptr<AgentLink> weakLink = link;
    receiver_->setOnDecodeError([weakLink, limiter = limiter_, monotonic = options.monotonic](std::uint32_t streamID) {
        const auto now = monotonic();
        if (!limiter->shouldRequest(streamID, now))
            return;
        if (auto link = weakLink.lock())
            link->control()->postAsync(ControlMessage::requestKeyframe{streamID});
    });
    link->onVideo([receiver = receiver_, slots = slots_, wake = std::move(options.wake)](const VideoFrameHeader& header,
                                                                                         const Bytes& payload) {
        receiver->handle(header, payload, [&](const DecodedFrame& frame) {
            if (slots->put(frame))
                wake();
        });
    });
}

void NewestFrames::open(std::uint32_t streamID, std::uint32_t windowID)
{
    // Decoding is allowed before the stream is mapped; a frame decoded between the two calls is
    // dropped by `put`.
    receiver_->allow(streamID);
    slots_->map(streamID, windowID);
}

void NewestFrames::close(std::uint32_t streamID)
{
    receiver_->remove(streamID);
    slots_->unmap(streamID);
}

void NewestFrames::shutdown()
{
    receiver_->setOnDecodeError(nullptr);
}

} // namespace amb
