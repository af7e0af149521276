#pragma once

#include <filesystem>
#include <string>

namespace amb {

// Deletes the entry `name` of the open folder `folderFd`, and when it is a folder everything below it,
// level by level relative to open folders. Links are deleted, never followed; folders closed to their owner
// are opened up first. Nothing there is not an error. Throws std::filesystem::filesystem_error naming
// `shownPath` (the entry's path, for the text) and the first failing call's errno.
void removeTreeAt(int folderFd, const std::string& name, const std::filesystem::path& shownPath);

// The same for a path; its last component is not followed when it is a link.
void removeTree(const std::filesystem::path& path);

} // namespace amb
