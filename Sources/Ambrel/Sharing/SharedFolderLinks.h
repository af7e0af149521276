#pragma once

#include <filesystem>
#include <string>

namespace amb::SharedFolderLinks {

// Whether the folder's path passes through a symbolic link below the home folder's own route (the route to
// the home folder is the system's set-up and is not held against it). A shared folder is reached by its
// path, so a link there shares wherever it leads now or later (~/Documents → ~/.ssh).
bool passesThroughLink(const std::filesystem::path& folder, const std::filesystem::path& home);

// The folder test of the sharing rules: an existing folder reached without such a link.
bool isPlainFolder(const std::string& path, const std::filesystem::path& home);

} // namespace amb::SharedFolderLinks
