/*
 * A table of per-size button metrics in the field order fontPixels, radius, paddingVertical,
 * paddingHorizontal, and the button font built from the size's pixels.
 */
#include "Ambrel/UI/Theme/AxButtonSize.h"

#include "Ambrel/UI/Theme/AxFont.h"

namespace amb {

AxButtonMetrics metrics(AxButtonSize size)
{
    switch (size) {
    case AxButtonSize::regular: break;
    case AxButtonSize::large: return {16, 14, 15, 26};
    case AxButtonSize::small: return {14, 12, 10, 16};
    case AxButtonSize::mini: return {12, 10, 7, 11};
    case AxButtonSize::wide: return {14, 12, 12, 12};
    }
    // Regular breaks out of the switch to this return, which also serves any value not listed.
    return {15, 14, 13, 22};
}

QFont buttonFont(AxButtonSize size)
{
    return AxFont::system(metrics(size).fontPixels, QFont::ExtraBold);
}

} // namespace amb
