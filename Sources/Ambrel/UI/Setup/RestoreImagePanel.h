#pragma once

#include <filesystem>
#include <optional>

namespace amb::RestoreImagePanel {

// The modal open panel for one restore-image file; nothing when cancelled.
std::optional<std::filesystem::path> choose();

} // namespace amb::RestoreImagePanel
