#pragma once

#include <Qt>

#include <cstdint>
#include <optional>

namespace amb::QtKeys {

// The wire key code of a Qt key (keypad keys when the keypad modifier is set), or nothing for keys the table lacks.
std::optional<std::uint16_t> wireKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
// Wire modifier bits of Qt's modifiers: Shift → shift, Control → control, Alt → option, Meta → command,
// Keypad → numeric pad.
std::uint32_t wireFlags(Qt::KeyboardModifiers modifiers);

} // namespace amb::QtKeys
