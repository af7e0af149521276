/*
 * Translates between wire key codes and X keysyms through one table built from the shared key
 * list, each entry pairing a wire code with an XK_ constant. Both directions scan the table
 * linearly and return the first match.
 */
#include "Platform/X11/XKeys.h"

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
#include "AmbCore/Wire/KeyTable.inc"
};

} // namespace

std::optional<unsigned long> keysymForWire(std::uint16_t wire)
{
    // When a wire code appears twice, the first entry wins.
    for (const XKey& key : table)
        if (key.wire == wire)
            return key.keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> wireForKeysym(unsigned long keysym)
{
    // Upper-case letters are folded to lower case before the scan, so XK_B is looked up as XK_b.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const XKey& key : table)
        if (key.keysym == keysym)
            return key.wire;
    return std::nullopt;
}

} // namespace amb::keys
