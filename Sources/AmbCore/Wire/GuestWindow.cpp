/*
 * Converts guest window records and window-list queries to and from JSON objects. Each reader
 * takes the same keys its writer sets. frame is coded by WireRect's own functions, and only
 * bundleID and attachedTo are optional in a window.
 */
#include "AmbCore/Wire/GuestWindow.h"

namespace amb {

nlohmann::json writeJson(const GuestWindow& window)
{
    return JsonObjectOut()
        .set("windowID", window.windowID)
        .set("pid", window.pid)
        .set("bundleID", window.bundleID)
        .set("title", window.title)
        .set("frame", window.frame)
        .set("layer", window.layer)
        .set("zIndex", window.zIndex)
        .set("isOnScreen", window.isOnScreen)
        .set("isMinimized", window.isMinimized)
        .set("isFocused", window.isFocused)
        .set("attachedTo", window.attachedTo)
        .take();
}

void readJson(const JsonIn& in, GuestWindow& window)
{
    window.windowID = in.required<std::uint32_t>("windowID");
    window.pid = in.required<std::int32_t>("pid");
    // A window may have no bundle ID; title, in contrast, is required even if empty.
    window.bundleID = in.optional<std::string>("bundleID");
    window.title = in.required<std::string>("title");
    window.frame = in.required<WireRect>("frame");
    window.layer = in.required<std::int64_t>("layer");
    window.zIndex = in.required<std::int64_t>("zIndex");
    window.isOnScreen = in.required<bool>("isOnScreen");
    window.isMinimized = in.required<bool>("isMinimized");
    window.isFocused = in.required<bool>("isFocused");
    // attachedTo is absent for a window not attached to another; when present, it holds a window
    // ID.
    window.attachedTo = in.optional<std::uint32_t>("attachedTo");
}

nlohmann::json writeJson(const WindowQuery& query)
{
    return JsonObjectOut().set("pid", query.pid).set("bundleID", query.bundleID).take();
}

// Both filters are optional, so an empty object reads as a query with neither pid nor bundleID
// set.
void readJson(const JsonIn& in, WindowQuery& query)
{
    query.pid = in.optional<std::int32_t>("pid");
    query.bundleID = in.optional<std::string>("bundleID");
}

} // namespace amb
