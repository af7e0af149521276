#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// The names in an open folder, without "." and "..", in the order the file system gives them. The
// descriptor stays open for the caller. Throws std::filesystem::filesystem_error naming `shownPath`.
std::vector<std::string> folderEntryNames(int folderFd, const std::filesystem::path& shownPath);

} // namespace amb
