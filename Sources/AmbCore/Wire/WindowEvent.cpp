#include "AmbCore/Wire/WindowEvent.h"

namespace amb {

std::string_view WindowEvent::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::created: return "created";
    case Kind::closed: return "closed";
    case Kind::moved: return "moved";
    case Kind::resized: return "resized";
    case Kind::focused: return "focused";
    case Kind::titleChanged: return "titleChanged";
    case Kind::minimized: return "minimized";
    case Kind::restored: return "restored";
    }
    return "";
}

std::optional<WindowEvent::Kind> WindowEvent::kindFromRaw(std::string_view raw)
{
    for (const auto kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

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
    event.window = in.required<GuestWindow>("window");
}

} // namespace amb
