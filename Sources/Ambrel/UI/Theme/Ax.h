#pragma once

#include "Ambrel/UI/Theme/StatusChipKind.h"
#include "Ambrel/Windows/StreamTheme.h"

#include <QColor>

// The theme's fixed sRGB colours; dark only, never the desktop's accent or appearance.
namespace amb::Ax {

const QColor& noturno();
const QColor& deep();
const QColor& card();
const QColor& cardLine();
const QColor& elevated();
const QColor& navHover();
const QColor& sidebarLine();
const QColor& controlLine();
const QColor& controlLineHover();
const QColor& vulcanico();
const QColor& vulcanicoHover();
const QColor& ember();
const QColor& accentText();
const QColor& accentWash();
const QColor& text();
const QColor& textSoft();
const QColor& text2();
const QColor& text3();
// The same colour as `noturno`.
const QColor& onAccent();

namespace Status {
const QColor& worksText();
const QColor& worksBG();
const QColor& worksDot();
const QColor& okBG();
const QColor& untestedText();
const QColor& untestedBG();
const QColor& limitedText();
const QColor& limitedBG();
const QColor& noText();
const QColor& noBG();
const QColor& noLine();
} // namespace Status

// A status chip's text colour and fill.
struct ChipColours {
    QColor text;
    QColor fill;
};
ChipColours chipColours(StatusChipKind kind);

} // namespace amb::Ax
