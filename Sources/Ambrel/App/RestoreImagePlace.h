#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amb::RestoreImagePlace {

// A path with the home folder written as "~".
std::string display(const std::filesystem::path& path, const std::filesystem::path& home);

// The short location-and-size text of a restore-image file: "16.8 GB · on “Archive”" for a file on a mounted
// volume (the component after one of the mount roots), else "16.8 GB · ~/Downloads". Unreadable size: 0.0.
std::string whereText(const std::filesystem::path& file, const std::vector<std::filesystem::path>& mountRoots,
                      const std::filesystem::path& home);

} // namespace amb::RestoreImagePlace
