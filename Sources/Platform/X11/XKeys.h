#pragma once

#include <cstdint>
#include <optional>

namespace amb::keys {

// The X keysym a wire key code stands for, or nothing for a code the table lacks.
std::optional<unsigned long> keysymForWire(std::uint16_t wire);
// The wire key code of an X keysym (letters in either case), or nothing.
std::optional<std::uint16_t> wireForKeysym(unsigned long keysym);

} // namespace amb::keys
