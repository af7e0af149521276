#pragma once

#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbCore/Wire/Bytes.h"
#include "AmbStream/Transport/WireConnection.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace amb::test {

// How a task ended, once it has: "ok" or the thrown error's description.
struct TaskOutcome {
    bool done = false;
    std::string result;
};

// Starts the task; the outcome fills in while the main thread's event loop runs.
std::shared_ptr<TaskOutcome> launch(QCoro::Task<void> task);
// Runs the event loop until the task has ended; its outcome, or "still running".
std::string finish(const std::shared_ptr<TaskOutcome>& outcome);
std::string run(QCoro::Task<void> task);

// Both ends of a local connection: the agent sends video on `agent`, and every video frame that reaches the
// host end is kept, in arrival order.
class VideoTap {
public:
    struct Frame {
        VideoFrameHeader header;
        Bytes payload;
    };

    VideoTap();
    ~VideoTap();

    std::shared_ptr<WireConnection> agent;

    std::vector<Frame> frames() const;
    // The frames of one stream so far.
    std::vector<Frame> framesOf(std::uint32_t streamID) const;
    static std::vector<Frame> framesOf(const std::vector<Frame>& frames, std::uint32_t streamID);
    // Waits until `condition` holds over the frames so far (called under the tap's lock).
    bool waitUntil(const std::function<bool(const std::vector<Frame>&)>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until `count` more frames of the stream have arrived than had until now.
    bool waitForMore(std::uint32_t streamID, std::size_t count = 1) const;

    // Also hands every frame to `observer` on the reader thread.
    void setObserver(std::function<void(const Frame&)> observer);

private:
    // Shared with the host end's reader, which may outlive the tap by a moment.
    struct State {
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<Frame> frames;
        std::function<void(const Frame&)> observer;
    };

    std::shared_ptr<WireConnection> host_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace amb::test
