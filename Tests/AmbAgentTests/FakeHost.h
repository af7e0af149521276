#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "AmbStream/Transport/ControlChannel.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace amb::test {

// The host's end of one connection: keeps every envelope the agent sends unprompted, answers nothing by itself.
class FakeHost {
public:
    explicit FakeHost(UniqueFd fd, const std::string& label = "fake-host");
    ~FakeHost();

    ControlChannel& channel() { return *channel_; }
    std::vector<ControlEnvelope> received() const;
    // Waits until at least `count` envelopes arrived.
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool closed() const;
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    std::shared_ptr<ControlChannel> channel_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ControlEnvelope> received_;
    bool closed_ = false;
};

} // namespace amb::test
