#include "AmbCore/Wire/WindowAction.h"

namespace amb {

std::string_view WindowAction::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::move: return "move";
    case Kind::resize: return "resize";
    case Kind::setFrame: return "setFrame";
    case Kind::close: return "close";
    case Kind::focus: return "focus";
    case Kind::minimize: return "minimize";
    case Kind::restore: return "restore";
    }
    return "";
}

std::optional<WindowAction::Kind> WindowAction::kindFromRaw(std::string_view raw)
{
    for (const auto kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

nlohmann::json writeJson(WindowAction::Kind kind) { return nlohmann::json(WindowAction::rawValue(kind)); }

void readJson(const JsonIn& in, WindowAction::Kind& kind)
{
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
    action.frame = in.optional<WireRect>("frame");
}

} // namespace amb
