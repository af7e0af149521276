#include "AmbStream/Capture/TestPatternProbe.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbStream/Codec/PixelBuffers.h"

#include <cmath>

namespace amb::TestPatternProbe {

std::int64_t truncatedInt(double value)
{
    constexpr double limit = 2147483647.0;
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return static_cast<std::int64_t>(limit);
    if (value <= -limit)
        return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(value);
}

std::optional<bool> squareIsWhite(const PixelBuffer& buffer, double scale, double originY)
{
    using namespace TestPatternSpec;
    const std::int64_t x = truncatedInt((squareX + 8) * scale);
    const std::int64_t y = truncatedInt((originY + squareY + 8) * scale);
    const std::int64_t side = truncatedInt((squareSize - 16) * scale);
    const auto luma = PixelBuffers::meanLumaOfRect(buffer, x, y, x + side, y + side);
    if (!luma)
        return std::nullopt;
    return *luma > whiteThreshold;
}

std::optional<std::uint64_t> counter(const PixelBuffer& buffer, double scale, double originY)
{
    using namespace TestPatternSpec;
    const std::int64_t y0 = truncatedInt((originY + barcodeY + 4) * scale);
    std::int64_t side = truncatedInt(8 * scale);
    if (side < 3)
        side = 2;
    std::uint64_t value = 0;
    for (std::int64_t bit = 0; bit < barcodeBits; ++bit) {
        const std::int64_t x = truncatedInt(((static_cast<double>(bit) + 0.25) * barcodeCell + barcodeX) * scale);
        const auto luma = PixelBuffers::meanLumaOfRect(buffer, x, y0, x + side, y0 + side);
        if (!luma)
            return std::nullopt;
        if (*luma > 128)
            value |= std::uint64_t{1} << bit;
    }
    return value;
}

} // namespace amb::TestPatternProbe
