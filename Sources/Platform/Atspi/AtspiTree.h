#pragma once

#include "Platform/Accessibility/AXElement.h"

#include <chrono>
#include <optional>

namespace amb {

// The guest apps' accessibility trees over AT-SPI on the session's accessibility bus. Every request (one
// menu-bar or window lookup and everything read through the elements it gives) shares one time budget, so a
// stopped app holds the caller up for the budget at most, however many calls the request makes. Main thread.
class AtspiTree : public AXTree {
public:
    static constexpr std::chrono::milliseconds requestBudget {500};

    std::shared_ptr<AXElement> menuBar(std::int32_t pid) override;
    std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) override;

private:
    // Whether the accessibility bus was reached; asked on first use. Without it every request finds nothing.
    bool connected();

    std::optional<bool> connected_;
};

} // namespace amb
