#pragma once

#include "ProgramRun.h"

#include "Platform/Atspi/AtspiTree.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace amb::test {

// The program tests' own wait, by a name of its own: the accessibility session's header has a `waitFor` too.
bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

using ElementTest = std::function<bool(AXElement&)>;

// What the program needs to join the test's accessibility bus: its D-Bus session and Qt's switch.
std::map<std::string, std::string> accessibilityVariables();

// The first element of the app's windows, depth first, that `wanted` picks.
std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted);
// The first element that `top` holds, depth first, that `wanted` picks; none below no element.
std::shared_ptr<AXElement> findBelow(AXElement& top, const std::function<bool(AXElement&)>& wanted);
std::shared_ptr<AXElement> findBelow(const std::shared_ptr<AXElement>& top, const ElementTest& wanted);

std::function<bool(AXElement&)> titled(const std::string& title);
std::function<bool(AXElement&)> titleStarts(const std::string& start);
// A button (not a label of the same text) with this title.
std::function<bool(AXElement&)> buttonTitled(const std::string& title);

// Waits up to a minute for the element, then presses it once it is enabled.
bool pressWhenReady(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted);

// The graphical program on the test's accessibility bus, as assistive technology sees it; `extra` adds to the
// user's variables. Ended with SIGTERM when it goes.
struct AccessibleAmbrel {
    ChildProcess process;

    explicit AccessibleAmbrel(const ProgramUser& user, const std::map<std::string, std::string>& extra = {});
    ~AccessibleAmbrel();
};

} // namespace amb::test
