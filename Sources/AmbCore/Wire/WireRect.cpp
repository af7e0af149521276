/*
 * Converts a WireRect to and from a JSON object holding the four numbers x, y, width and height,
 * reading each of them as a required double.
 */
#include "AmbCore/Wire/WireRect.h"

namespace amb {

nlohmann::json writeJson(const WireRect& rect)
{
    return JsonObjectOut()
        .set("x", rect.x)
        .set("y", rect.y)
        .set("width", rect.width)
        .set("height", rect.height)
        .take();
}

void readJson(const JsonIn& in, WireRect& rect)
{
    rect.x = in.required<double>("x");
    rect.y = in.required<double>("y");
    rect.width = in.required<double>("width");
    rect.height = in.required<double>("height");
}

} // namespace amb
