#pragma once

#include "Platform/Accessibility/AXElement.h"

#include <chrono>
#include <optional>

namespace amb {

// The guest apps' accessibility trees over AT-SPI on the session's accessibility bus. Every request (one
// menu-bar or window lookup and everything read through the elements it gives) shares one time budget; each
// call is bounded by the per-call time-out, and one call that runs into it ends the request, so a stopped app
// holds the caller up for one time-out however many calls the request would make. Main thread.
class AtspiTree : public AXTree {
public:
    static constexpr std::chrono::milliseconds callBound {500};
    static constexpr std::chrono::milliseconds requestBudget {3000};

    std::shared_ptr<AXElement> menuBar(std::int32_t pid) override;
    std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) override;

private:
    // Whether the accessibility bus was reached; asked on first use. Without it every request finds nothing.
    bool connected();

    std::optional<bool> connected_;
};

} // namespace amb
