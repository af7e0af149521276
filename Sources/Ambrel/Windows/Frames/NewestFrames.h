#pragma once

#include "AmbStream/Codec/VideoDecoder.h"
#include "Ambrel/Windows/Frames/FrameSlots.h"
#include "Ambrel/Windows/Frames/KeyframeLimiter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace amb {

class AgentLink;
class StreamReceiver;

// The newest decoded frame of each open stream of one agent link. Frames are decoded on the link's video reader as
// they arrive, only for open streams, and wait in the frame slots; a stream that fails to decode asks the agent for
// a key frame, at most once every half second. `open`, `close`, `takeAll` and `shutdown` run on the main thread.
class NewestFrames {
public:
    struct Options {
        DecompressionSessionFactory decoders = makeAvDecompressionSession;
        // Monotonic time for the key-frame limit.
        std::function<std::chrono::nanoseconds()> monotonic;
        // Called on the video reader when frames wait and no drain is pending: the owner schedules one.
        std::function<void()> wake;
    };

    // Installs the link's video handler and the decoders' error handler.
    NewestFrames(const std::shared_ptr<AgentLink>& link, Options options);

    // The stream's frames start feeding the window.
    void open(std::uint32_t streamID, std::uint32_t windowID);
    // The stream's decoder ends and a frame of it still waiting is dropped.
    void close(std::uint32_t streamID);
    // (window id, newest frame) of every open stream that has one waiting.
    std::vector<std::pair<std::uint32_t, DecodedFrame>> takeAll() { return slots_->takeAll(); }
    // No key frames are asked for any more.
    void shutdown();

private:
    const std::shared_ptr<StreamReceiver> receiver_;
    const std::shared_ptr<FrameSlots> slots_;
    const std::shared_ptr<KeyframeLimiter> limiter_;
};

} // namespace amb
