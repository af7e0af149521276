/*
 * Finds and presses elements of the program's windows through the AT-SPI tree, and starts the
 * graphical program on the test's accessibility bus. The searches share one iterative depth-first
 * walk, which starts either from a process's windows or from an element's children. Small
 * predicate builders match on title, title prefix or button role. `pressWhenReady` polls that
 * search until the element can be pressed, and `AccessibleAmbrel` stops its process with SIGTERM
 * when it goes.
 */
#include "ProgramAccessibility.h"

#include "ProgramRun.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace amb::test {

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // Forwards to the program tests' `waitFor`, which polls every 20 ms.
    return waitFor(condition, limit);
}

std::map<std::string, std::string> accessibilityVariables()
{
    // Only variables that are set in the test's own environment are passed on.
    std::map<std::string, std::string> variables;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
        if (const char* value = std::getenv(name))
            variables[name] = value;
    return variables;
}

namespace {

std::shared_ptr<AXElement> depthFirst(std::vector<std::shared_ptr<AXElement>> pending,
                                      const std::function<bool(AXElement&)>& wanted)
{
    // Reversed so the first window sits at the back of the stack and is visited first.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        // Visits in pre-order from left to right: for roots [A, B] where A holds [A1, A2], the
        // order is A, A1, A2, B.
        const auto element = pending.back();
        pending.pop_back();
        if (wanted(*element))
            return element;
        // Children are fetched only for elements that did not match.
        auto children = element->children();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

} // namespace

std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted)
{
    // Searches every window of `pid`, not one window alone.
    return depthFirst(tree.windows(pid), wanted);
}

std::shared_ptr<AXElement> findBelow(AXElement& top, const std::function<bool(AXElement&)>& wanted)
{
    // `top` itself is never tested, only what lies below it.
    return depthFirst(top.children(), wanted);
}

std::shared_ptr<AXElement> findBelow(const std::shared_ptr<AXElement>& top, const ElementTest& wanted)
{
    // A null `top` gives null rather than dereferencing it.
    return top ? findBelow(*top, wanted) : nullptr;
}

std::function<bool(AXElement&)> titled(const std::string& title)
{
    // An element without a title never matches.
    return [title](AXElement& element) { return element.title() == title; };
}

std::function<bool(AXElement&)> titleStarts(const std::string& start)
{
    // A missing title reads as empty, so an empty `start` matches every element.
    return [start](AXElement& element) { return element.title().value_or("").starts_with(start); };
}

std::function<bool(AXElement&)> buttonTitled(const std::string& title)
{
    return [title](AXElement& element) { return element.role() == AXRole::button && element.title() == title; };
}

bool pressWhenReady(AtspiTree& tree, pid_t pid, const std::function<bool(AXElement&)>& wanted)
{
    // Each poll searches the tree again, since elements can appear or be replaced while the window
    // builds.
    return waitFor(
        [&] {
            const auto element = findElement(tree, pid, wanted);
            // True only once the element exists, reports itself enabled and accepts the press; a
            // refused press is tried again on the next poll.
            return element && element->enabled().value_or(false) && element->press();
        },
        std::chrono::seconds(60));
}

AccessibleAmbrel::AccessibleAmbrel(const ProgramUser& user, const std::map<std::string, std::string>& extra)
    : process([&] {
          SpawnOptions options(AMB_AMBREL, {});
          // Not offscreen: the program must show real windows for assistive technology to see
          // them.
          options.environment = user.environment(false);
          // `merge` adds only the keys the user's variables lack; the `extra` loop below then
          // overrides existing keys.
          options.environment->merge(accessibilityVariables());
          for (const auto& [name, value] : extra)
              (*options.environment)[name] = value;
          options.inheritInput = false;
          return ChildProcess(options);
      }())
{
}

AccessibleAmbrel::~AccessibleAmbrel()
{
    // Asks the program to end, then waits up to a minute for it before the child process object
    // goes.
    process.signal(SIGTERM);
    process.waitFor(std::chrono::seconds(60));
}

} // namespace amb::test
