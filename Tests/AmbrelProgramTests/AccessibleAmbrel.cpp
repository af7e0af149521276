/*
 * Starts the graphical program where the test's accessibility bus can see it and ends it with
 * SIGTERM, waiting up to a minute. It also provides helpers that search an app's accessibility
 * tree and press what they find. `findElement` walks the windows depth first, `titled` and
 * `titleStarts` build the match, and `pressWhenReady` retries finding and pressing until it
 * succeeds or the limit runs out.
 */
#include "AccessibleAmbrel.h"

#include "ProgramRun.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace amb::test {

namespace {

SpawnOptions accessibleStart(const ProgramUser& user)
{
    // The user's environment plus the session bus address and the Qt accessibility switch copied
    // from the test's own environment when they are set, so the program joins the same bus; it
    // gets no input from the test.
    SpawnOptions options(AMB_AMBREL, {});
    options.environment = user.environment(false);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
        if (const char* value = std::getenv(name))
            (*options.environment)[name] = value;
    options.inheritInput = false;
    return options;
}

} // namespace

AccessibleAmbrel::AccessibleAmbrel(const ProgramUser& user) : process(accessibleStart(user)) {}

AccessibleAmbrel::~AccessibleAmbrel()
{
    process.signal(SIGTERM);
    process.waitFor(std::chrono::seconds(60));
}

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return waitFor(condition, limit);
}

// Uses an explicit stack. The windows are reversed and children are pushed in reverse so the first
// of each is popped next: for windows [A, B] where A has children [a1, a2], the order is A, a1,
// a2, B.
std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted)
{
    std::vector<std::shared_ptr<AXElement>> pending = tree.windows(pid);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const auto element = pending.back();
        pending.pop_back();
        if (wanted(*element))
            return element;
        auto children = element->children();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

std::function<bool(AXElement&)> titled(const std::string& title)
{
    return [title](AXElement& element) { return element.title() == title; };
}

std::function<bool(AXElement&)> titleStarts(const std::string& start)
{
    // A missing title counts as empty, so it matches only when `start` is empty.
    return [start](AXElement& element) { return element.title().value_or("").starts_with(start); };
}

// Searches again on every attempt, so an element that is replaced is found anew. An unknown
// enabled state counts as disabled, and a press that fails makes the loop try again.
bool pressWhenReady(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted)
{
    std::shared_ptr<AXElement> element;
    return until([&] {
        element = findElement(tree, pid, wanted);
        return element && element->enabled().value_or(false) && element->press();
    });
}

} // namespace amb::test
