#pragma once

#include "Platform/Windows/WindowCommands.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Platform/X11/XDisplay.h"

#include <memory>

namespace amb::x11 {

// Window requests as EWMH client messages to the root, on the shared connection, which the window manager
// carries out. Without a manager the window is configured, mapped, restacked and focused directly; minimizing
// then has no meaning and fails. Any thread.
class EwmhWindowCommands final : public WindowCommands {
public:
    explicit EwmhWindowCommands(std::shared_ptr<XDisplay> display);

    bool move(std::uint32_t window, double x, double y) override;
    bool resize(std::uint32_t window, double width, double height) override;
    bool setFrame(std::uint32_t window, WireRect frame) override;
    bool focus(std::uint32_t window) override;
    bool raiseAbove(std::uint32_t window, std::uint32_t sibling) override;
    bool minimize(std::uint32_t window) override;
    bool restore(std::uint32_t window) override;
    bool close(std::uint32_t window) override;

private:
    bool moveResize(std::uint32_t window, std::uint32_t mask, WireRect frame);
    bool sendToRoot(std::uint32_t window, const char* type, std::uint32_t d0, std::uint32_t d1 = 0,
                    std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0);
    bool exists(std::uint32_t window);

    const std::shared_ptr<XDisplay> display_;
    EwmhWindowServer server_;
};

} // namespace amb::x11
