#pragma once

#include "AmbAgent/AXSupport.h"
#include "AmbAgent/EchoCounter.h"
#include "AmbAgent/InputPath.h"
#include "AmbAgent/LockedWindowCache.h"
#include "AmbAgent/ServerWindowList.h"
#include "AmbStream/Input/InputInjector.h"

#include <chrono>
#include <functional>
#include <memory>

namespace amb {

// Puts the host's input events into the guest at the window they were meant for: finds the window, brings
// its app forward for the keys and clicks that need it, raises a covered window before a click (hid) or hands
// a click to the window of the same app that covers the point (pid), posts the event and records its
// sequence number for the video echo. Runs on the reader thread of the channel that carried the event.
class GuestInputPath : public InputPath {
public:
    static constexpr auto activationSettle = std::chrono::milliseconds(150);
    static constexpr auto raiseSettle = std::chrono::milliseconds(50);

    GuestInputPath(std::shared_ptr<InputInjector> injector, std::shared_ptr<EchoCounter> echo,
                   std::shared_ptr<ServerWindowList> windows, std::shared_ptr<AX> ax,
                   std::function<void(std::chrono::milliseconds)> sleep = defaultSleep);

    void inject(const InputEvent& event) override;
    WindowCache& windowCache() override { return *cache_; }
    // The cache the window poll refreshes.
    const std::shared_ptr<LockedWindowCache>& cache() const { return cache_; }

    static void defaultSleep(std::chrono::milliseconds duration);

private:
    const std::shared_ptr<InputInjector> injector_;
    const std::shared_ptr<EchoCounter> echo_;
    const std::shared_ptr<ServerWindowList> windows_;
    const std::shared_ptr<AX> ax_;
    const std::function<void(std::chrono::milliseconds)> sleep_;
    const std::shared_ptr<LockedWindowCache> cache_ = std::make_shared<LockedWindowCache>();
};

} // namespace amb
