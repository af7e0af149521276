#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Places the guest tools package in the application's own share, where the user opens it inside the virtual
// Mac: a half-copied package is never visible there, and nothing outside the share is reached through a
// link the guest planted.
namespace amb::SetupStaging {

inline constexpr std::string_view resourceName = "Ambrel Guest Tools";
inline constexpr std::string_view resourceExtension = "pkg";
// The package's name in the share's top folder.
inline constexpr std::string_view packageFileName = "Ambrel Guest Tools.pkg";

// The package among the application's resources (<program folder>/../share/ambrel), or nothing.
std::optional<std::filesystem::path> bundledGuestTools();
// The package in the given resources folder, or nothing; what kind of item it is is not checked.
std::optional<std::filesystem::path> bundledGuestTools(const std::filesystem::path& resources);

// Copies `package` (a file or a package folder) to share/"Ambrel Guest Tools.pkg", replacing an earlier
// copy, and returns that location. Blocking file work. Throws std::filesystem::filesystem_error,
// SafePaths::Violation, ShareIO::Failure or TreeCopy::Failure; after a failed copy no package is left in
// the share, and no work folder survives the call.
std::filesystem::path stageGuestTools(const std::filesystem::path& package, const std::filesystem::path& share);

} // namespace amb::SetupStaging
