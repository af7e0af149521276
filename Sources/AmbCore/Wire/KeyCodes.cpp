#include "AmbCore/Wire/KeyCodes.h"

namespace amb::keys {

std::optional<std::uint32_t> modifierFlagOfKey(std::uint16_t wire)
{
    switch (wire) {
    case 54: case 55: return ModifierFlag::command;
    case 56: case 60: return ModifierFlag::shift;
    case capsLockKey: return ModifierFlag::capsLock;
    case 58: case 61: return ModifierFlag::option;
    case 59: case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

} // namespace amb::keys
