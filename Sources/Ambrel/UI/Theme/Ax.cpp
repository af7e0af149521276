/*
 * Defines each theme colour as a function returning a const reference to a function-local static.
 * The colours are built through the AMB_AX_COLOUR macro from 0–255 RGB values and an optional
 * opacity. The references stay valid for the rest of the program. chipColours maps each status
 * chip kind to a text colour and a fill.
 */
#include "Ambrel/UI/Theme/Ax.h"

namespace amb::Ax {
namespace {

// Opacity runs from 0 to 1 and becomes the alpha; it defaults to opaque. For example, accentWash
// passes 0.14, so it is 14 % opaque.
QColor rgb(int red, int green, int blue, double opacity = 1)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

// Each made once, on first use, by a thread-safe static.
#define AMB_AX_COLOUR(name, ...)                                                                                       \
    const QColor& name()                                                                                               \
    {                                                                                                                  \
        static const QColor colour = rgb(__VA_ARGS__);                                                                 \
        return colour;                                                                                                 \
    }

// Each use defines `const QColor& name()` in amb::Ax. The values after the name go to rgb in
// order, so a fourth value is the opacity.
AMB_AX_COLOUR(noturno, 0, 22, 33)
AMB_AX_COLOUR(deep, 0, 14, 22)
AMB_AX_COLOUR(card, 11, 39, 56)
AMB_AX_COLOUR(cardLine, 22, 56, 76)
AMB_AX_COLOUR(elevated, 14, 47, 66)
AMB_AX_COLOUR(navHover, 8, 32, 45)
AMB_AX_COLOUR(sidebarLine, 14, 42, 58)
AMB_AX_COLOUR(controlLine, 42, 74, 94)
AMB_AX_COLOUR(controlLineHover, 65, 103, 126)
AMB_AX_COLOUR(vulcanico, 255, 65, 3)
AMB_AX_COLOUR(vulcanicoHover, 255, 90, 36)
AMB_AX_COLOUR(ember, 168, 42, 0)
AMB_AX_COLOUR(accentText, 255, 106, 58)
AMB_AX_COLOUR(accentWash, 255, 65, 3, 0.14)
AMB_AX_COLOUR(text, 255, 255, 255)
AMB_AX_COLOUR(textSoft, 201, 214, 222)
AMB_AX_COLOUR(text2, 159, 180, 194)
AMB_AX_COLOUR(text3, 111, 136, 153)

const QColor& onAccent()
{
    // onAccent returns noturno's own static, so a change to noturno's values also changes the text
    // drawn on accent fills.
    return noturno();
}

namespace Status {
// The BG colours here are translucent washes, 0.10 to 0.16 opaque, so they tint whatever surface
// lies beneath them; the text, dot and line colours pair with them.
AMB_AX_COLOUR(worksText, 94, 230, 174)
AMB_AX_COLOUR(worksBG, 52, 211, 153, 0.14)
AMB_AX_COLOUR(worksDot, 52, 211, 153)
AMB_AX_COLOUR(okBG, 52, 211, 153, 0.16)
AMB_AX_COLOUR(untestedText, 201, 214, 222)
AMB_AX_COLOUR(untestedBG, 220, 230, 236, 0.10)
AMB_AX_COLOUR(limitedText, 255, 210, 122)
AMB_AX_COLOUR(limitedBG, 255, 194, 75, 0.15)
AMB_AX_COLOUR(noText, 255, 157, 174)
AMB_AX_COLOUR(noBG, 255, 107, 129, 0.15)
AMB_AX_COLOUR(noLine, 255, 157, 174, 0.35)
} // namespace Status

#undef AMB_AX_COLOUR

ChipColours chipColours(StatusChipKind kind)
{
    switch (kind) {
    case StatusChipKind::works: return {Status::worksText(), Status::worksBG()};
    case StatusChipKind::untested: return {Status::untestedText(), Status::untestedBG()};
    case StatusChipKind::limited: return {Status::limitedText(), Status::limitedBG()};
    case StatusChipKind::wontRun: return {Status::noText(), Status::noBG()};
    // Accent breaks out of the switch to the return below, which also catches any value not
    // listed: dark onAccent text on a vulcanico fill.
    case StatusChipKind::accent: break;
    }
    return {onAccent(), vulcanico()};
}

} // namespace amb::Ax
