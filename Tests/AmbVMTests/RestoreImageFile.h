#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace amb::test {

// A restore image of `bytes` size (a sparse file, at least the archive) holding a version list for macOS `version`.
std::filesystem::path writeRestoreImage(const std::filesystem::path& file, const std::string& version = "27.0",
                                        std::uint64_t bytes = 0);

} // namespace amb::test
