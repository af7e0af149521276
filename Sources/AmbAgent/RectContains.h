#pragma once

#include "AmbCore/Wire/WireRect.h"

namespace amb {

// Whether the point lies in the rectangle: its left and top edges belong to it, its right and bottom ones do
// not, so neighbouring windows never both contain a point.
inline bool rectContains(const WireRect& rect, double x, double y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

} // namespace amb
