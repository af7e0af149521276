#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace amb {

// The string values of a bundle's Info.plist (XML or binary); a value of any other type is left out.
namespace InfoPlist {

// Larger Info.plist files are treated as unreadable rather than read whole.
inline constexpr std::size_t maxBytes = 16u << 20;

// Empty when the file is missing, not a regular file, too large, unparsable, or not a dictionary.
std::map<std::string, std::string> readStrings(const std::filesystem::path& file);
std::map<std::string, std::string> parseStrings(const std::string& bytes);

// Owns a property-list node (a `plist_t` of libplist) and frees it once.
struct NodeFree {
    void operator()(void* node) const;
};
using Node = std::unique_ptr<void, NodeFree>;

// The whole top-level dictionary, read under the same rules as readStrings; empty when unreadable.
Node readDictionary(const std::filesystem::path& file);
Node parseDictionary(const std::string& bytes);

// The string value of `key` in a dictionary node; absent when missing or of another type.
std::optional<std::string> stringValue(const void* dictionary, const char* key);

} // namespace InfoPlist
} // namespace amb
