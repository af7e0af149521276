#pragma once

#include "Platform/Accessibility/AXElement.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace amb {

class AtspiConnection;

// The guest apps' accessibility trees over AT-SPI on the session's accessibility bus, spoken to directly over
// D-Bus. Every request (one menu-bar or window lookup and everything read through the elements it gives)
// shares one time budget. Reads go out a level at a time, with every call of a level in flight at once: asking
// for an element's children also reads their roles, names, states, key bindings and children in the same round
// trip. An app that gives no answer for the per-call time-out ends the request, so a stopped app holds the
// caller up for one time-out however many calls the request would make. Main thread.
class AtspiTree : public AXTree {
public:
    static constexpr std::chrono::milliseconds callBound{500};
    static constexpr std::chrono::milliseconds requestBudget{3000};
    // Children whose fields one request reads ahead, all in all: as many as one menu read may visit, so that
    // nodes past the menu reader's budget cost no reads.
    static constexpr std::size_t readAheadLimit = 2000;
    // Objects the menu-bar search reads at most, as many as one menu read may visit.
    static constexpr std::size_t searchLimit = 2000;

    std::shared_ptr<AXElement> menuBar(std::int32_t pid) override;
    std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) override;
    // An object that an event named by its app's connection and path (a popup, which no window lists), read as
    // the elements of `windows` are; nothing without a bus.
    std::shared_ptr<AXElement> element(const std::string& bus, const std::string& path);

private:
    // The bus, reached on first use and again when its connection closed; nothing without one.
    std::shared_ptr<AtspiConnection> connection();

    bool asked_ = false;
    std::shared_ptr<AtspiConnection> connection_;
};

} // namespace amb
