/*
 * Converts window events to and from JSON, writing the kind as its name string, such as
 * "titleChanged".
 */
#include "AmbCore/Wire/WindowEvent.h"

namespace amb {

nlohmann::json writeJson(WindowEvent::Kind kind) { return nlohmann::json(WindowEvent::rawValue(kind)); }

void readJson(const JsonIn& in, WindowEvent::Kind& kind)
{
    kind = readRawString<WindowEvent::Kind>(in, "Kind", WindowEvent::kindFromRaw);
}

nlohmann::json writeJson(const WindowEvent& event)
{
    return JsonObjectOut().set("kind", event.kind).set("window", event.window).take();
}

void readJson(const JsonIn& in, WindowEvent& event)
{
    event.kind = in.required<WindowEvent::Kind>("kind");
    // Both kind and window are required, and the kind is matched against the eight names in
    // rawValues.
    event.window = in.required<GuestWindow>("window");
}

} // namespace amb
