/*
 * Checks the Qt-to-wire translations. wireKeyCode turns a Qt key and modifiers into a wire key
 * code, or nullopt for a key with none, and wireFlags turns Qt modifiers into wire flag bits.
 */
#include <gtest/gtest.h>

#include "AmbStream/Render/QtKeys.h"
#include "AmbCore/Wire/KeyCodes.h"

TEST(KeyTable, QtKeysBecomeWireKeyCodes)
{
    const struct {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::uint16_t> wire;
    } cases[] = {
        {Qt::Key_A, {}, 0},
        {Qt::Key_Q, Qt::ShiftModifier, 12},
        {Qt::Key_F1, {}, 122},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18},
        {Qt::Key_5, Qt::KeypadModifier, 87},
        {Qt::Key_5, {}, 23},
        {Qt::Key_Enter, {}, 76},
        {Qt::Key_Return, {}, 36},
        {Qt::Key_Escape, {}, 53},
        {Qt::Key_Left, {}, 123},
        {Qt::Key_Launch0, {}, std::nullopt},
    };
    // Modifiers can change the code: Key_5 maps differently with KeypadModifier than without, and
    // Enter maps differently from Return. Key_Launch0 has no code.
    for (const auto& c : cases)
        EXPECT_EQ(amb::QtKeys::wireKeyCode(c.qtKey, c.modifiers), c.wire) << c.qtKey;
}

TEST(KeyTable, QtModifiersBecomeWireFlags)
{
    using namespace amb::keys::ModifierFlag;
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::ControlModifier), control);
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::MetaModifier), command);
    // Flags combine bitwise: Alt with Shift gives option or shift, and no modifiers give 0.
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::AltModifier | Qt::ShiftModifier), option | shift);
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::KeypadModifier), numericPad);
    EXPECT_EQ(amb::QtKeys::wireFlags({}), 0u);
}
