/*
 * Finds an app's front menu bar through `AtspiNodes`, ranking windows by their AT-SPI states and
 * then walking each window's subtree a level per `fetch`, with one object budget shared across all
 * windows.
 */
#include "Platform/Atspi/AtspiMenuBarSearch.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace amb {
namespace {

// Rank 0 for the active window, 1 for one showing, 2 otherwise, including when the states never
// arrived.
int frontness(const AtspiNode& window)
{
    const auto bit = [&](AtspiStateType state) { return window.states && ((*window.states >> state) & 1) != 0; };
    if (bit(ATSPI_STATE_ACTIVE))
        return 0;
    return bit(ATSPI_STATE_SHOWING) ? 1 : 2;
}

} // namespace

std::optional<AtspiRef> frontMenuBar(AtspiNodes& nodes, const AtspiRef& app, std::size_t limit)
{
    constexpr unsigned searched = AtspiNodes::roleField | AtspiNodes::childrenField;
    nodes.fetch({app}, AtspiNodes::childrenField);
    const auto& windows = nodes.node(app).children;
    if (!windows)
        return std::nullopt;
    // The window list itself draws on the budget: with limit 10 and 15 windows, only the first 10
    // are read.
    std::vector<AtspiRef> ranked(windows->begin(), windows->begin() + std::ptrdiff_t(std::min(windows->size(), limit)));
    std::size_t read = ranked.size();
    nodes.fetch(ranked, searched | AtspiNodes::statesField);
    // A stable sort keeps the app's own order among windows of equal rank.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const AtspiRef& a, const AtspiRef& b) {
        return frontness(nodes.node(a)) < frontness(nodes.node(b));
    });
    for (const AtspiRef& window : ranked) {
        std::vector<AtspiRef> level {window};
        while (!level.empty()) {
            nodes.fetch(level, searched);
            std::vector<AtspiRef> next;
            for (const AtspiRef& ref : level) {
                const AtspiNode& node = nodes.node(ref);
                if (node.role == ATSPI_ROLE_MENU_BAR)
                    return ref;
                if (node.children)
                    next.insert(next.end(), node.children->begin(), node.children->end());
            }
            // `read` never exceeds `limit`, so the difference stays in range. E.g. with limit 100,
            // read 95 and 12 children found, only 5 are kept; at 100 the level empties and the
            // search moves on.
            next.resize(std::min(next.size(), limit - read));
            read += next.size();
            level = std::move(next);
        }
    }
    return std::nullopt;
}

} // namespace amb
