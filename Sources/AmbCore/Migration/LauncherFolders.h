#pragma once

#include <filesystem>

namespace amb::LauncherFolders {

// ~/Applications/Ambrel, where launchers are built. Not created by this call.
std::filesystem::path current();
// ~/Applications/Ambrel Apps, where earlier versions put them; still accepted.
std::filesystem::path legacy();

} // namespace amb::LauncherFolders
