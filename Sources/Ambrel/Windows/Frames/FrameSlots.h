#pragma once

#include "AmbStream/Codec/VideoDecoder.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace amb {

// Hands decoded frames from the video readers to the main thread. Each stream keeps only its newest frame,
// and at most one drain is pending however many frames arrive. `put` runs on reader threads; `takeAll`,
// `map` and `unmap` on the main thread. One lock guards everything; nothing is called under it.
class FrameSlots {
public:
    // Stores the frame of a mapped stream, replacing one still waiting. True when the caller must schedule a
    // drain; false when one is already pending or the stream feeds no window (the frame is then dropped).
    bool put(const DecodedFrame& frame);
    // Empties the slots: (window id, frame) for every stream still mapped, in stream order. A frame put after
    // this call schedules the next drain.
    std::vector<std::pair<std::uint32_t, DecodedFrame>> takeAll();

    // The stream starts feeding the window.
    void map(std::uint32_t streamID, std::uint32_t windowID);
    // The stream feeds no window any more; a frame of it still waiting is dropped.
    void unmap(std::uint32_t streamID);

private:
    std::mutex lock_;
    std::map<std::uint32_t, DecodedFrame> latest_;
    std::map<std::uint32_t, std::uint32_t> windowOf_;
    bool scheduled_ = false;
};

} // namespace amb
