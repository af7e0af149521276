#pragma once

#include "AmbStream/Transport/ControlChannel.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace amb {

// Decides once whether an accepted connection is admitted: by its first message, by the time-out, or by
// its end. Holds the channel until then; every callback of the connection holds it only weakly.
struct HandshakeGate {
    std::mutex lock;
    bool done = false;
    std::shared_ptr<ControlChannel> held;

    // The held channel for the one caller that decides, nothing for every later one.
    std::optional<std::shared_ptr<ControlChannel>> decide()
    {
        std::lock_guard guard(lock);
        if (std::exchange(done, true))
            return std::nullopt;
        return std::exchange(held, nullptr);
    }
};

} // namespace amb
