#pragma once

#include "ProgramRun.h"

#include "Platform/Accessibility/AXElement.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace amb {
class AtspiTree;
}

namespace amb::test {

// The program's own wait, by a name of its own: the accessibility session's header has a `waitFor` too.
bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

using ElementTest = std::function<bool(AXElement&)>;

ElementTest titled(const std::string& title);
ElementTest titleStarts(const std::string& start);

// The first element, depth first, that `wanted` picks: among the app's windows, or under `from`.
std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const ElementTest& wanted);
std::shared_ptr<AXElement> findUnder(const std::shared_ptr<AXElement>& from, const ElementTest& wanted);

// Waits for the element, then presses it once it is enabled.
bool pressWhenReady(AtspiTree& tree, pid_t pid, const ElementTest& wanted);

// The graphical program with the accessibility bus of the test's D-Bus session, as assistive technology sees
// it; `extra` adds to the user's variables.
struct AccessibleAmbrel {
    ChildProcess process;

    explicit AccessibleAmbrel(const ProgramUser& user, const std::map<std::string, std::string>& extra = {});
    ~AccessibleAmbrel();
};

} // namespace amb::test
