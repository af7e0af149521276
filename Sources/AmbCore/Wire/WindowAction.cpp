/*
 * Converts window actions to and from JSON, writing the kind as its name string, such as
 * "setFrame".
 */
#include "AmbCore/Wire/WindowAction.h"

namespace amb {

nlohmann::json writeJson(WindowAction::Kind kind) { return nlohmann::json(WindowAction::rawValue(kind)); }

void readJson(const JsonIn& in, WindowAction::Kind& kind)
{
    // The kind must be one of the seven names in rawValues, matched through kindFromRaw.
    kind = readRawString<WindowAction::Kind>(in, "Kind", WindowAction::kindFromRaw);
}

nlohmann::json writeJson(const WindowAction& action)
{
    return JsonObjectOut().set("windowID", action.windowID).set("kind", action.kind).set("frame", action.frame).take();
}

void readJson(const JsonIn& in, WindowAction& action)
{
    action.windowID = in.required<std::uint32_t>("windowID");
    action.kind = in.required<WindowAction::Kind>("kind");
    // frame may be absent for any kind; no kind requires it here.
    action.frame = in.optional<WireRect>("frame");
}

} // namespace amb
