/*
 * Maps a modifier key's wire code to the modifier-flag bit it drives.
 */
#include "AmbCore/Wire/KeyCodes.h"

namespace amb::keys {

std::optional<std::uint32_t> modifierFlagOfKey(std::uint16_t wire)
{
    // Left and right keys share one bit, e.g. 60 and 56 both give shift; numericPad and help are
    // never returned.
    switch (wire) {
    case commandKey: case rightCommandKey: return ModifierFlag::command;
    case shiftKey: case rightShiftKey: return ModifierFlag::shift;
    case capsLockKey: return ModifierFlag::capsLock;
    case optionKey: case rightOptionKey: return ModifierFlag::option;
    case controlKey: case rightControlKey: return ModifierFlag::control;
    case functionKey: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

} // namespace amb::keys
