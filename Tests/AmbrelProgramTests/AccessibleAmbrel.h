#pragma once

#include "AmbCore/Support/ChildProcess.h"
#include "Platform/Atspi/AtspiTree.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace amb::test {

struct ProgramUser;

// The graphical program on the test's accessibility bus, ended (SIGTERM) when the object goes.
struct AccessibleAmbrel {
    ChildProcess process;

    explicit AccessibleAmbrel(const ProgramUser& user);
    ~AccessibleAmbrel();
};

// Waits for the condition (the accessibility helpers' `waitFor` has another limit of its own).
bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::minutes(1));

// The first element of the app's windows, depth first, that `wanted` picks.
std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted);
std::function<bool(AXElement&)> titled(const std::string& title);
std::function<bool(AXElement&)> titleStarts(const std::string& start);
// Waits for the element, then presses it once it is enabled.
bool pressWhenReady(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted);

} // namespace amb::test
