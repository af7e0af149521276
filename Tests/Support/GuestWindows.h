#pragma once

#include "AmbCore/Wire/GuestWindow.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb::test {

// An app's window as the agent lists it: on screen, titled "Window <id>", 640 × 480 at the origin unless a frame is
// given. Tests change the fields their case is about.
GuestWindow guestWindow(std::uint32_t id, std::int32_t pid, std::optional<std::string> bundleID = std::nullopt,
                        std::int64_t layer = 0);
GuestWindow guestWindow(std::uint32_t id, std::int32_t pid, WireRect frame, std::int64_t layer = 0);

} // namespace amb::test
