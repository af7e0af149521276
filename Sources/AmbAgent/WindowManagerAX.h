#pragma once

#include "AmbAgent/AXSupport.h"
#include "Platform/Windows/WindowCommands.h"
#include "Platform/Windows/WindowServer.h"

#include <functional>
#include <memory>
#include <vector>

namespace amb {

// Window actions and activation through the window manager: the window is named by its id, so no element
// has to be matched by frame; an action on a window of another process fails. An app is brought to the front
// by activating its front-most ordinary window. A window brought forward goes in front of the windows of its
// own layer and below, never over a menu or pop-up, and one already there stays where it is. Any thread,
// except `activateAndSettle` (main thread).
class WindowManagerAX : public AX {
public:
    static constexpr auto settlePoll = std::chrono::milliseconds(20);
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::function<void(std::chrono::milliseconds)> sleep;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    WindowManagerAX(std::shared_ptr<WindowServer> server, std::shared_ptr<WindowCommands> commands);
    WindowManagerAX(std::shared_ptr<WindowServer> server, std::shared_ptr<WindowCommands> commands,
                    Options options);

    bool isTrusted() override { return true; }
    bool perform(WindowAction action, std::int32_t pid) override;
    QCoro::Task<void> activateAndSettle(std::int32_t pid, std::chrono::milliseconds timeout) override;
    bool activate(std::int32_t pid, std::chrono::milliseconds settle) override;
    bool isFrontmost(std::int32_t pid) override;

private:
    // Asks for the app's front-most ordinary window to come forward and become active; false when it has none
    // or the ask failed.
    bool request(std::int32_t pid);
    // Puts the window in front of every on-screen window of its layer or a lower one; `stack` runs front to back.
    bool bringForward(const std::vector<WindowRecord>& stack, std::uint32_t windowID);

    const std::shared_ptr<WindowServer> server_;
    const std::shared_ptr<WindowCommands> commands_;
    const Options options_;
};

} // namespace amb
