#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amb::test {

// One line per entry at and below `root`, sorted by relative path: kind, mode, modification time, link
// target or the file's bytes, and every "user." attribute and access-control list. Two trees are copies of each other, byte for
// byte and attribute for attribute, when their snapshots are equal.
std::vector<std::string> snapshotTree(const std::filesystem::path& root);

// The names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// Sets one extended attribute without following a link; throws std::system_error.
void setAttribute(const std::filesystem::path& path, const std::string& name, const std::string& value);

} // namespace amb::test
