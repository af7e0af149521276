#pragma once

#include "AmbCore/Json/StrictJson.h"

namespace amb {

// A rectangle in guest screen points, origin at the top left of the guest's main display, y downwards.
// Compares as numbers (0 == -0, NaN equals nothing); encoding a non-finite value throws JsonError.
struct WireRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const WireRect&) const = default;
};

nlohmann::json writeJson(const WireRect& rect);
void readJson(const JsonIn& in, WireRect& rect);

} // namespace amb
