#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/WireRect.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// One guest window as the agent sees it.
struct GuestWindow {
    std::uint32_t windowID = 0;
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::string title;
    WireRect frame;
    std::int64_t layer = 0;
    std::int64_t zIndex = 0;
    bool isOnScreen = false;
    bool isMinimized = false;
    bool isFocused = false;
    std::optional<std::uint32_t> attachedTo;

    bool operator==(const GuestWindow&) const = default;
};

// A filter of the window list; when both are present a window must match both.
struct WindowQuery {
    std::optional<std::int32_t> pid;
    std::optional<std::string> bundleID;

    bool operator==(const WindowQuery&) const = default;
};

nlohmann::json writeJson(const GuestWindow& window);
void readJson(const JsonIn& in, GuestWindow& window);
nlohmann::json writeJson(const WindowQuery& query);
void readJson(const JsonIn& in, WindowQuery& query);

} // namespace amb
