/*
 * Translates Qt key input into wire terms. Key codes come from a table built from the shared key
 * list, where a key can have a keypad entry and a plain entry. Modifiers are mapped bit by bit,
 * one wire flag per Qt flag.
 */
#include "AmbStream/Render/QtKeys.h"

#include "AmbCore/Wire/KeyCodes.h"

namespace amb::QtKeys {

namespace {

struct QtKey {
    int key;
    std::uint16_t wire;
    bool keypad;
};

// Each entry keeps the list's order, and lookup scans the entries linearly, so the first match of
// each kind wins.
constexpr QtKey table[] = {
#define AMB_KEY(wire, x, qt) {Qt::Key_##qt, wire, false},
#define AMB_KEY_QT(wire, qt) {Qt::Key_##qt, wire, false},
#define AMB_KEYPAD(wire, x, qt) {Qt::Key_##qt, wire, true},
#include "AmbCore/Wire/KeyTable.inc"
};

} // namespace

std::optional<std::uint16_t> wireKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag picks which of a key's entries is preferred; a key with only one entry still
    // maps through the fallback below.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // The entry of the other kind serves when the key has none of its own (Enter without the keypad flag).
    std::optional<std::uint16_t> other;
    for (const QtKey& entry : table) {
        if (entry.key != qtKey)
            continue;
        if (entry.keypad == keypad)
            return entry.wire;
        if (!other)
            other = entry.wire;
    }
    return other;
}

std::uint32_t wireFlags(Qt::KeyboardModifiers modifiers)
{
    using namespace keys::ModifierFlag;
    // Modifiers without a wire counterpart are dropped, so no modifiers give 0.
    std::uint32_t flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= shift;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= control;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= option;
    if (modifiers.testFlag(Qt::MetaModifier))
        flags |= command;
    if (modifiers.testFlag(Qt::KeypadModifier))
        flags |= numericPad;
    return flags;
}

} // namespace amb::QtKeys
