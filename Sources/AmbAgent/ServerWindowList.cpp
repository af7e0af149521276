/*
 * Builds the mirrored window list from the window server's records. read looks up bundle ids once
 * for every owning process, then drops records that lack an id, owner, bounds or layer, are fully
 * transparent, are smaller than 2×2, or sit above highestLayer. It numbers the kept windows in the
 * server's order and gives focus to one window. withoutCaptureIndicators and markSheets then run
 * in that order on the result. Sheet answers go through the shared SheetCache, so its check runs
 * only when the cache has no fresh answer for the window and its process.
 */
#include "AmbAgent/ServerWindowList.h"

#include "AmbAgent/RectContains.h"
#include "AmbCore/Model/WindowLayer.h"

#include <algorithm>

namespace amb {
namespace {

// A window of at most 100×32 counts as an indicator when another window of the same process and
// layer, larger than 200×100, covers it horizontally and holds it within its top 40 points.
// Example: an 80×24 window at (300,10) over an 800×600 window at (0,0) gives a bottom of 34, which
// is at most 40, so it is dropped.
bool isCaptureIndicator(const GuestWindow& w, const std::vector<GuestWindow>& windows)
{
    if (w.frame.width > 100 || w.frame.height > 32)
        return false;
    return std::any_of(windows.begin(), windows.end(), [&](const GuestWindow& o) {
        return o.windowID != w.windowID && o.pid == w.pid && o.layer == w.layer && o.frame.width > 200 &&
               o.frame.height > 100 && o.frame.x <= w.frame.x && o.frame.y <= w.frame.y &&
               w.frame.x + w.frame.width <= o.frame.x + o.frame.width && w.frame.y + w.frame.height <= o.frame.y + 40;
    });
}

// Returns the first on-screen, layer-0 window of the same process with a strictly larger area that
// encloses the window, allowing 1 point of slack on each edge. The negated area test also skips a
// parent whose area is NaN.
const GuestWindow* sheetParent(const GuestWindow& w, const std::vector<GuestWindow>& windows)
{
    const double area = w.frame.width * w.frame.height;
    for (const auto& p : windows) {
        if (p.windowID == w.windowID || p.pid != w.pid || p.layer != 0 || !p.isOnScreen ||
            !(p.frame.width * p.frame.height > area))
            continue;
        if (p.frame.x - 1 <= w.frame.x && w.frame.x + w.frame.width <= p.frame.x + p.frame.width + 1 &&
            p.frame.y - 1 <= w.frame.y && w.frame.y + w.frame.height <= p.frame.y + p.frame.height + 1)
            return &p;
    }
    return nullptr;
}

} // namespace

ServerWindowList::ServerWindowList(std::shared_ptr<WindowServer> server, Options options)
    : server_(std::move(server)), options_(std::move(options))
{
}

// An unread window list and an empty one both come back empty here; only read tells them apart.
std::vector<GuestWindow> ServerWindowList::current(WindowQuery query, bool includeOffscreen)
{
    return read(query, includeOffscreen).value_or(std::vector<GuestWindow> {});
}

std::optional<std::vector<GuestWindow>> ServerWindowList::read(const WindowQuery& query, bool includeOffscreen)
{
    // The flag asks the server for on-screen windows only unless offscreen ones are wanted.
    const auto records = server_->windows(!includeOffscreen);
    if (!records)
        return std::nullopt;
    const auto frontmost = server_->frontmostPID();
    std::set<std::int32_t> owners;
    for (const auto& record : *records)
        if (record.pid)
            owners.insert(*record.pid);
    // Bundle ids come from one call for the whole set of owners, not one call per record; without
    // a lookup every bundleID stays unset, and any bundleID query then matches nothing.
    const auto bundles = options_.bundles ? options_.bundles(owners) : std::map<std::int32_t, std::string> {};

    std::vector<GuestWindow> kept;
    std::map<std::uint32_t, std::uint32_t> transientFor;
    bool focusGiven = false;
    for (const auto& record : *records) {
        const auto layer = WindowLayer::of(record.types, record.states);
        if (!record.id || !record.pid || !record.bounds || !layer)
            continue;
        // An absent alpha is kept, while a zero or NaN alpha drops the window.
        if (record.alpha && !(*record.alpha > 0))
            continue;
        const WireRect& bounds = *record.bounds;
        // The negated comparisons also reject NaN sizes.
        if (!(bounds.width >= 2) || !(bounds.height >= 2) || *layer > highestLayer)
            continue;
        const auto bundle = bundles.find(*record.pid);
        if (query.pid && *query.pid != *record.pid)
            continue;
        if (query.bundleID && (bundle == bundles.end() || bundle->second != *query.bundleID))
            continue;

        GuestWindow window;
        window.windowID = *record.id;
        window.pid = *record.pid;
        if (bundle != bundles.end())
            window.bundleID = bundle->second;
        window.title = record.title.value_or("");
        window.frame = bounds;
        window.layer = *layer;
        // zIndex counts only windows kept so far, in the server's order. Indicators removed
        // afterwards can leave gaps in the numbers.
        window.zIndex = static_cast<std::int64_t>(kept.size());
        window.isOnScreen = record.isOnScreen.value_or(false);
        // Off-screen windows are all reported as minimized, whatever else keeps them off screen.
        window.isMinimized = !window.isOnScreen;
        // Only the first layer-0 window of the frontmost process is focused, so at most one window
        // in the list has isFocused set.
        if (!focusGiven && frontmost && window.layer == 0 && window.pid == *frontmost) {
            window.isFocused = true;
            focusGiven = true;
        }
        if (record.transientFor)
            transientFor.emplace(window.windowID, *record.transientFor);
        kept.push_back(std::move(window));
    }
    return markSheets(withoutCaptureIndicators(kept), transientFor);
}

std::vector<GuestWindow> ServerWindowList::withoutCaptureIndicators(const std::vector<GuestWindow>& windows)
{
    std::vector<GuestWindow> out;
    for (const auto& window : windows)
        if (!isCaptureIndicator(window, windows))
            out.push_back(window);
    return out;
}

// Only layer-0 windows with an enclosing larger parent are checked. Each such window's attachedTo
// is set to the parent id or cleared, so a window is never left with a stale value from its input.
std::vector<GuestWindow> ServerWindowList::markSheets(const std::vector<GuestWindow>& windows,
                                                      const std::map<std::uint32_t, std::uint32_t>& transientFor)
{
    std::vector<GuestWindow> out;
    out.reserve(windows.size());
    for (const auto& window : windows) {
        out.push_back(window);
        if (window.layer != 0)
            continue;
        const GuestWindow* parent = sheetParent(window, windows);
        if (!parent)
            continue;
        // The check runs only when the cache has no usable answer. Without a sheetTest, a window
        // is a sheet only when the server named exactly this parent as the window it is transient
        // for.
        const auto check = [&] {
            if (options_.sheetTest)
                return options_.sheetTest(window.pid, parent->frame, window.frame);
            const auto found = transientFor.find(window.windowID);
            return found != transientFor.end() && found->second == parent->windowID;
        };
        const bool sheet = options_.sheetCache->isSheet(window.windowID, window.pid, options_.now(), check);
        out.back().attachedTo = sheet ? std::optional(parent->windowID) : std::nullopt;
    }
    return out;
}

std::optional<WindowRecord> ServerWindowList::info(std::uint32_t windowID)
{
    return server_->window(windowID);
}

std::optional<WireRect> ServerWindowList::frame(std::uint32_t windowID)
{
    const auto record = info(windowID);
    // Nothing comes back both for an unknown window and for a record without bounds.
    return record ? record->bounds : std::nullopt;
}

std::optional<std::int32_t> ServerWindowList::owner(std::uint32_t windowID)
{
    const auto record = info(windowID);
    return record ? record->pid : std::nullopt;
}

// The first record in the server's order that contains the point wins, with the same layer and
// alpha filters as read but no size or owner filter.
std::optional<std::uint32_t> ServerWindowList::topmostWindow(double x, double y)
{
    const auto records = server_->windows(true);
    if (!records)
        return std::nullopt;
    for (const auto& record : *records) {
        const auto layer = WindowLayer::of(record.types, record.states);
        if (!layer || *layer > highestLayer || (record.alpha && !(*record.alpha > 0)) || !record.bounds)
            continue;
        if (rectContains(*record.bounds, x, y))
            return record.id;
    }
    return std::nullopt;
}

} // namespace amb
