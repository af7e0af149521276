#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace amb {

// A whole file's bytes; nothing when it cannot be opened or read to its end.
std::optional<std::string> readFileText(const std::filesystem::path& file);

} // namespace amb
