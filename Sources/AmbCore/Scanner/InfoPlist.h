#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace amb {

// The string values of a bundle's Info.plist (XML or binary); a value of any other type is left out.
namespace InfoPlist {

// Larger Info.plist files are treated as unreadable rather than read whole.
inline constexpr std::size_t maxBytes = 16u << 20;

// Empty when the file is missing, not a regular file, too large, nested too deeply or too costly to parse
// (PlistLimits), unparsable, or not a dictionary.
std::map<std::string, std::string> readStrings(const std::filesystem::path& file);
std::map<std::string, std::string> parseStrings(const std::string& bytes);

} // namespace InfoPlist
} // namespace amb
