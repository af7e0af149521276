/*
 * Checks the wire-code and X keysym tables: each wire code from 0 to 127 that has a keysym must
 * map back to itself, and sample keys check letter case and an unmapped code.
 */
#include <gtest/gtest.h>

#include "Platform/X11/XKeys.h"

#include <X11/keysym.h>

#include <optional>

TEST(XKeys, WireTableRoundTripsThroughKeysyms)
{
    for (std::uint16_t wire = 0; wire < 128; ++wire) {
        const auto keysym = amb::keys::keysymForWire(wire);
        if (!keysym)
            continue;
        EXPECT_EQ(amb::keys::wireForKeysym(*keysym), wire) << wire;
    }
}

TEST(XKeys, KnownKeys)
{
    const std::pair<std::uint16_t, std::optional<unsigned long>> wireToKeysym[] = {
        {122, XK_F1}, {0, XK_a}, {36, XK_Return}, {57, XK_Caps_Lock}, {55, XK_Super_L}, {10, std::nullopt}};
    for (auto [wire, keysym] : wireToKeysym)
        EXPECT_EQ(amb::keys::keysymForWire(wire), keysym) << wire;
    // Upper- and lower-case keysyms of a letter map to the same wire code.
    EXPECT_EQ(amb::keys::wireForKeysym('Q'), 12);
    EXPECT_EQ(amb::keys::wireForKeysym('q'), 12);
    EXPECT_FALSE(amb::keys::wireForKeysym(XK_Pause));
}
