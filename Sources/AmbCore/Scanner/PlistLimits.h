#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace amb {

// Checks a property list from outside before the parser sees it. The parser recurses once per level of
// nesting (on parse and on free) and copies an object at every reference to it, so a small file can
// overflow the stack or ask for gigabytes. Neither check recurses or allocates per byte of input.
namespace PlistLimits {

// Dictionaries and arrays inside one another.
inline constexpr std::size_t maxDepth = 512;
// Nodes the parse would build, every reference to a shared object counted as the copy it becomes.
inline constexpr std::uint64_t maxNodes = 1'000'000;

// False when the bytes would nest deeper or build more nodes than the limits allow, for a binary list
// whose object table cannot be walked, and for a binary dictionary key holding a NUL character (which
// makes the parser's key reader abort the process). True says nothing about whether the bytes parse.
bool acceptable(std::string_view bytes);

} // namespace PlistLimits
} // namespace amb
