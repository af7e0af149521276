#include "Ambrel/CLI/VideoTap.h"

namespace amb {

VideoTap::VideoTap(std::shared_ptr<AgentLink> link, std::uint32_t streamID, AgentLink::VideoHandler onFrame)
    : link_(std::move(link)), chain_(std::make_shared<Chain>())
{
    auto handler = [chain = chain_, streamID, onFrame = std::move(onFrame)](const VideoFrameHeader& header,
                                                                            const Bytes& payload) {
        if (header.streamID == streamID) {
            onFrame(header, payload);
            return;
        }
        AgentLink::VideoHandler next;
        {
            std::lock_guard guard(chain->lock);
            next = chain->next;
        }
        if (next)
            next(header, payload);
    };
    // Held while installing, so a frame that arrives at once waits for the handler it is to be handed on to.
    std::lock_guard guard(chain_->lock);
    chain_->next = link_->onVideo(std::move(handler));
}

VideoTap::~VideoTap()
{
    AgentLink::VideoHandler previous;
    {
        std::lock_guard guard(chain_->lock);
        previous = chain_->next;
    }
    link_->onVideo(std::move(previous));
}

} // namespace amb
