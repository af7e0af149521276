#pragma once

#include <cstdint>
#include <optional>

namespace amb::keys {

// Modifier bits of an input event's `modifierFlags` (device-independent flags, high 16 bits).
namespace ModifierFlag {
inline constexpr std::uint32_t capsLock = 1u << 16;
inline constexpr std::uint32_t shift = 1u << 17;
inline constexpr std::uint32_t control = 1u << 18;
inline constexpr std::uint32_t option = 1u << 19;
inline constexpr std::uint32_t command = 1u << 20;
inline constexpr std::uint32_t numericPad = 1u << 21;
inline constexpr std::uint32_t help = 1u << 22;
inline constexpr std::uint32_t function = 1u << 23;
inline constexpr std::uint32_t deviceIndependentMask = 0xFFFF0000u;
} // namespace ModifierFlag

inline constexpr std::uint16_t f1 = 122;
// The modifier keys.
inline constexpr std::uint16_t rightCommandKey = 54;
inline constexpr std::uint16_t commandKey = 55;
inline constexpr std::uint16_t shiftKey = 56;
inline constexpr std::uint16_t capsLockKey = 57;
inline constexpr std::uint16_t optionKey = 58;
inline constexpr std::uint16_t controlKey = 59;
inline constexpr std::uint16_t rightShiftKey = 60;
inline constexpr std::uint16_t rightOptionKey = 61;
inline constexpr std::uint16_t rightControlKey = 62;
inline constexpr std::uint16_t functionKey = 63;

// The modifier bit a modifier key drives (shift keys → shift, …), or nothing for other keys.
std::optional<std::uint32_t> modifierFlagOfKey(std::uint16_t wire);

} // namespace amb::keys
