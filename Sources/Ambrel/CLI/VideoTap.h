#pragma once

#include "AmbStream/Agent/AgentLink.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace amb {

// Takes the frames of one video stream off an agent link while it lives, and hands every other frame to the
// handler it found there (the mirrored windows' one), which it puts back when it goes: the other windows of the
// link keep their video during a measurement and after it. Made and destroyed on one thread; `onFrame` runs on
// the link's video reader.
class VideoTap {
public:
    VideoTap(std::shared_ptr<AgentLink> link, std::uint32_t streamID, AgentLink::VideoHandler onFrame);
    ~VideoTap();
    VideoTap(const VideoTap&) = delete;
    VideoTap& operator=(const VideoTap&) = delete;

private:
    // Shared with the installed handler, which may still run on the reader for a moment after the tap goes.
    struct Chain {
        std::mutex lock;
        AgentLink::VideoHandler next;
    };

    const std::shared_ptr<AgentLink> link_;
    const std::shared_ptr<Chain> chain_;
};

} // namespace amb
