#pragma once

#include "AmbStream/Transport/ControlChannel.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace amb {

// The channels of one dialling attempt. Losing the control channel of an armed attempt closes every channel
// of it and wakes the runner, exactly once. Channels are closed outside the lock: closing runs close handlers,
// which may call back in.
class DialRound {
public:
    void add(std::shared_ptr<ControlChannel> channel, bool isControl);
    // Called from the control channel's close handler, on its reader thread.
    void controlClosed();
    // Hands the attempt to the runner; false (and nothing armed) when the control channel already closed.
    bool arm();
    void closeAll();
    // Blocks until the attempt ended or a stop is requested; true when it ended.
    bool waitUntilEnded(std::stop_token stop);

private:
    std::mutex lock_;
    std::condition_variable_any ended_;
    std::vector<std::shared_ptr<ControlChannel>> channels_;
    bool armed_ = false;
    bool controlDown_ = false;
    bool signalled_ = false;
};

} // namespace amb
