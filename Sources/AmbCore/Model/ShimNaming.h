#pragma once

#include <string>
#include <string_view>

namespace amb {

// How launchers are named: their folders under ~/Applications, their bundle identifiers and their bundle
// file names. Pure functions of their argument; any thread.
namespace ShimNaming {

inline constexpr std::string_view folderName = "Ambrel";
inline constexpr std::string_view legacyFolderName = "Ambrel Apps";
inline constexpr std::string_view bundleIDPrefix = "com.ambrel.shim.";

// The launcher's bundle identifier for a kept app's bundle identifier (UTF-8; invalid bytes count as
// U+FFFD). Never fails; may return the bare prefix.
std::string bundleID(std::string_view original);

// The launcher bundle's file name for an app's display name; always ends in ".app". Never fails.
std::string bundleName(std::string_view appName);

} // namespace ShimNaming
} // namespace amb
