#include "AccessibleAmbrel.h"

#include "Platform/Atspi/AtspiTree.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace amb::test {

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return waitFor(condition, limit);
}

ElementTest titled(const std::string& title)
{
    return [title](AXElement& element) { return element.title() == title; };
}

ElementTest titleStarts(const std::string& start)
{
    return [start](AXElement& element) { return element.title().value_or("").starts_with(start); };
}

namespace {

std::shared_ptr<AXElement> firstOf(std::vector<std::shared_ptr<AXElement>> pending, const ElementTest& wanted)
{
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

} // namespace

std::shared_ptr<AXElement> findElement(AtspiTree& tree, pid_t pid, const ElementTest& wanted)
{
    return firstOf(tree.windows(pid), wanted);
}

std::shared_ptr<AXElement> findUnder(const std::shared_ptr<AXElement>& from, const ElementTest& wanted)
{
    return from ? firstOf(from->children(), wanted) : nullptr;
}

bool pressWhenReady(AtspiTree& tree, pid_t pid, const ElementTest& wanted)
{
    std::shared_ptr<AXElement> element;
    return until([&] {
        element = findElement(tree, pid, wanted);
        return element && element->enabled().value_or(false) && element->press();
    });
}

AccessibleAmbrel::AccessibleAmbrel(const ProgramUser& user, const std::map<std::string, std::string>& extra)
    : process([&] {
          SpawnOptions options(AMB_AMBREL, {});
          options.environment = user.environment(false);
          for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
              if (const char* value = std::getenv(name))
                  (*options.environment)[name] = value;
          for (const auto& [name, value] : extra)
              (*options.environment)[name] = value;
          options.inheritInput = false;
          return ChildProcess(options);
      }())
{
}

AccessibleAmbrel::~AccessibleAmbrel()
{
    process.signal(SIGTERM);
    process.waitFor(std::chrono::seconds(60));
}

} // namespace amb::test
