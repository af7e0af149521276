#include <gtest/gtest.h>

#include "AmbStream/Render/QtKeys.h"
#include "Platform/Keys/KeyCodes.h"

#include <X11/keysym.h>

namespace {

struct Row {
    std::uint16_t wire;
    unsigned long keysym;
    int qtKey;
    bool keypad;
};

// The shared table, read the way both sides read it.
constexpr Row rows[] = {
#define AMB_KEY(wire, x, qt) {wire, XK_##x, Qt::Key_##qt, false},
#define AMB_KEYPAD(wire, x, qt) {wire, XK_##x, Qt::Key_##qt, true},
#include "Platform/Keys/KeyTable.inc"
};

} // namespace

TEST(KeyTable, HostAndGuestAgreeOnEveryKey)
{
    for (const Row& row : rows) {
        const auto modifiers = row.keypad ? Qt::KeypadModifier : Qt::NoModifier;
        EXPECT_EQ(amb::QtKeys::wireKeyCode(row.qtKey, modifiers), row.wire) << row.wire;
        EXPECT_EQ(amb::keys::keysymForWire(row.wire), row.keysym) << row.wire;
        EXPECT_EQ(amb::keys::wireForKeysym(row.keysym), row.wire) << row.wire;
    }
    EXPECT_EQ(amb::QtKeys::wireKeyCode(Qt::Key_F1, {}), 122);
    EXPECT_EQ(amb::keys::keysymForWire(122), XK_F1);
    EXPECT_EQ(amb::QtKeys::wireKeyCode(Qt::Key_Exclam, Qt::ShiftModifier), 18);
    EXPECT_EQ(amb::QtKeys::wireKeyCode(Qt::Key_5, Qt::KeypadModifier), 87);
    EXPECT_EQ(amb::QtKeys::wireKeyCode(Qt::Key_5, {}), 23);
    EXPECT_EQ(amb::QtKeys::wireKeyCode(Qt::Key_Enter, {}), 76);
    EXPECT_FALSE(amb::QtKeys::wireKeyCode(Qt::Key_Launch0, {}));
}

TEST(KeyTable, QtModifiersBecomeWireFlags)
{
    using namespace amb::keys::ModifierFlag;
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::ControlModifier), control);
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::MetaModifier), command);
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::AltModifier | Qt::ShiftModifier), option | shift);
    EXPECT_EQ(amb::QtKeys::wireFlags(Qt::KeypadModifier), numericPad);
    EXPECT_EQ(amb::QtKeys::wireFlags({}), 0u);
}
