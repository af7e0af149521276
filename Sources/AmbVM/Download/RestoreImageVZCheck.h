#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The hook for a platform check of a restore-image file. No such check exists on this host: it reports itself
// unavailable and answers nothing without reading the file.
namespace amb::RestoreImageVZCheck {

inline constexpr bool available = false;

inline std::optional<std::string> check(const std::filesystem::path&)
{
    return std::nullopt;
}

} // namespace amb::RestoreImageVZCheck
