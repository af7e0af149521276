#pragma once

#include "Platform/Atspi/AtspiTree.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace amb::test {

// What the program needs to join the test's accessibility bus: its D-Bus session and Qt's switch.
std::map<std::string, std::string> accessibilityVariables();

// The first element of the app's windows, depth first, that `wanted` picks.
std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted);
// The first element that `top` holds, depth first, that `wanted` picks.
std::shared_ptr<AXElement> findBelow(AXElement& top, const std::function<bool(AXElement&)>& wanted);

std::function<bool(AXElement&)> titled(const std::string& title);
std::function<bool(AXElement&)> titleStarts(const std::string& start);
// A button (not a label of the same text) with this title.
std::function<bool(AXElement&)> buttonTitled(const std::string& title);

// How a test waits for a condition; none waits up to a minute.
using Wait = std::function<bool(const std::function<bool()>& condition)>;

// Waits for the element, then presses it once it is enabled.
bool pressWhenReady(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted, const Wait& wait = {});

} // namespace amb::test
