#pragma once

#include "Platform/Accessibility/AXElement.h"

#include <chrono>

namespace amb {

// The guest apps' accessibility trees over AT-SPI on the session's accessibility bus. Every request (one
// menu-bar or window lookup and everything read through the elements it gives) shares one time budget, so a
// stopped app holds the caller up for the budget at most, however many calls the request makes. Main thread.
class AtspiTree : public AXTree {
public:
    static constexpr std::chrono::milliseconds requestBudget {500};

    AtspiTree();

    std::shared_ptr<AXElement> menuBar(std::int32_t pid) override;
    std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) override;

private:
    const bool connected_;
};

} // namespace amb
