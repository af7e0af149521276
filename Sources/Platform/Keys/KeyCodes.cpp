/*
 * Maps wire key codes to X keysyms and back through one table expanded from KeyTable.inc, in which
 * each of the three entry kinds gives a wire code and an XK_ keysym. Both lookups scan in table
 * order, so with duplicates the first entry wins. It also gives the modifier flag of the modifier
 * keys.
 */
#include "Platform/Keys/KeyCodes.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace amb::keys {

namespace {

struct XKey {
    std::uint16_t wire;
    unsigned long keysym;
};

constexpr XKey table[] = {
#define AMB_KEY(wire, x, qt) {wire, XK_##x},
#define AMB_KEY_X(wire, x) {wire, XK_##x},
#define AMB_KEYPAD(wire, x, qt) {wire, XK_##x},
#include "Platform/Keys/KeyTable.inc"
};

} // namespace

std::optional<unsigned long> keysymForWire(std::uint16_t wire)
{
    for (const XKey& key : table)
        if (key.wire == wire)
            return key.keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> wireForKeysym(unsigned long keysym)
{
    // Upper-case letter keysyms are folded to lower case first, so XK_A finds the same wire code
    // as XK_a.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const XKey& key : table)
        if (key.keysym == keysym)
            return key.wire;
    return std::nullopt;
}

std::optional<std::uint32_t> modifierFlagOfKey(std::uint16_t wire)
{
    switch (wire) {
    case 54: case 55: return ModifierFlag::command;
    case 56: case 60: return ModifierFlag::shift;
    case 57: return ModifierFlag::capsLock;
    case 58: case 61: return ModifierFlag::option;
    case 59: case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

} // namespace amb::keys
