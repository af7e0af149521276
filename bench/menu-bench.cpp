// Reading a wide menu of the Qt fixture app over the accessibility bus, on a D-Bus session of its own:
// needs AMB_TEST_DISPLAY (an X display of the caller's). Prints the median and slowest of several whole
// menu-bar reads, and how long a request to a stopped app takes. `menu-bench [items]`: the wide menu's items
// (200 unless given).
#include "Support/AccessibilitySession.h"

#include "AmbAgent/TreeMenuReader.h"
#include "Platform/Atspi/AtspiTree.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace amb;
using Clock = std::chrono::steady_clock;

namespace {

std::size_t countNodes(const std::vector<MenuNode>& nodes)
{
    std::size_t count = nodes.size();
    for (const auto& node : nodes)
        count += countNodes(node.children);
    return count;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    test::AccessibilitySession* session = test::AccessibilitySession::shared();
    if (!session) {
        std::fprintf(stderr, "menu-bench: set AMB_TEST_DISPLAY to an X display\n");
        return 2;
    }
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    constexpr int reads = 15;
    ChildProcess app(
        SpawnOptions(AMB_MENU_DIALOG_APP, {(session->folder() / "report").string(), "--wide", std::to_string(items)}));
    const auto tree = std::make_shared<AtspiTree>();
    TreeMenuReader reader(tree);
    const std::size_t expected = 2 + 5 + 3 + 1 + static_cast<std::size_t>(items);
    if (!test::waitFor([&] { return countNodes(reader.menuBar(app.pid(), false)) == expected; })) {
        std::fprintf(stderr, "menu-bench: the fixture's menus never showed\n");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < reads; ++i) {
        const auto start = Clock::now();
        const auto menus = reader.menuBar(app.pid(), false);
        times.push_back(millisecondsSince(start));
        // A read cut short by its time budget still has its nodes, but not their titles.
        const std::string last = "Item " + std::to_string(items - 1);
        if (countNodes(menus) != expected || menus[2].children.back().title != last) {
            std::fprintf(stderr, "menu-bench: a read gave %zu nodes or missed titles\n", countNodes(menus));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("metric menu_read_nodes %zu\n", expected);
    std::printf("metric menu_read_ms_p50 %.1f\n", times[times.size() / 2]);
    std::printf("metric menu_read_ms_max %.1f\n", times.back());

    app.signal(SIGSTOP);
    const auto start = Clock::now();
    reader.menuBar(app.pid(), false);
    std::printf("metric stopped_app_read_ms %.1f\n", millisecondsSince(start));
    app.signal(SIGCONT);
    app.stop(std::chrono::seconds(5));
    return 0;
}
