#pragma once

#include "Platform/Windows/WindowServer.h"
#include "Platform/X11/XDisplay.h"

#include <memory>

namespace amb::x11 {

// The guest's windows as the window manager publishes them (EWMH), read over XCB on the process's shared
// connection. The requests for all windows are sent before the first answer is awaited, so a list costs a few
// round trips whatever its length. Without a window manager the root's children are the windows. A window
// without _NET_WM_PID is owned by the process of the local client that made it (X-Resource extension). Any thread.
class EwmhWindowServer final : public WindowServer {
public:
    explicit EwmhWindowServer(std::shared_ptr<XDisplay> display);

    std::optional<std::vector<WindowRecord>> windows(bool onScreenOnly) override;
    std::optional<WindowRecord> window(std::uint32_t id) override;
    std::optional<std::int32_t> frontmostPID() override;

    // Whether an EWMH window manager runs now (its check window names itself).
    bool hasWindowManager();

private:
    struct Atoms;
    std::vector<WindowRecord> read(const std::vector<std::uint32_t>& ids);
    // Fills in the owner of records without one from the client ids the server knows, in one round trip.
    void addOwnersOfClients(std::vector<WindowRecord>& records);
    // Of the root's children, the shown windows that no manager manages (menus, tooltips), in the same order.
    std::vector<std::uint32_t> unmanagedShown(const std::vector<std::uint32_t>& children);

    const std::shared_ptr<XDisplay> display_;
    const std::shared_ptr<const Atoms> atoms_;
};

} // namespace amb::x11
