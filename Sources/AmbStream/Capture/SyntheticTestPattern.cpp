#include "AmbStream/Capture/SyntheticTestPattern.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbStream/Capture/TestPatternProbe.h"

#include <algorithm>

namespace amb {
namespace {

constexpr std::uint32_t background = 0xFF303030;
constexpr std::uint32_t barColour = 0xFF808080;
constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr std::uint32_t black = 0xFF000000;

// Fills [x0, x1) × [y0, y1), clipped to the buffer.
void fillRect(PixelBuffer& buffer, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
              std::uint32_t colour)
{
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, buffer.width());
    y1 = std::min<std::int64_t>(y1, buffer.height());
    for (std::int64_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.row(static_cast<int>(y)));
        std::fill(row + x0, row + x1, colour);
    }
}

} // namespace

SyntheticTestPattern::SyntheticTestPattern(double scale)
    : pixelWidth_(static_cast<int>(TestPatternProbe::truncatedInt(TestPatternSpec::contentWidth * scale))),
      pixelHeight_(static_cast<int>(TestPatternProbe::truncatedInt(TestPatternSpec::contentHeight * scale))),
      scale_(scale)
{
}

void SyntheticTestPattern::apply(const InputEvent& event)
{
    if (event.keyCode != TestPatternSpec::f1KeyCode)
        return;
    std::lock_guard guard(lock_);
    if (event.kind == InputEvent::Kind::keyDown)
        squareWhite_ = true;
    else if (event.kind == InputEvent::Kind::keyUp)
        squareWhite_ = false;
    lastInputSeq_ = event.sequence;
}

SyntheticTestPattern::Frame SyntheticTestPattern::nextFrame()
{
    std::uint64_t c = 0;
    bool squareWhite = false;
    std::uint32_t inputSeq = 0;
    {
        std::lock_guard guard(lock_);
        c = ++counter_;
        squareWhite = squareWhite_;
        inputSeq = lastInputSeq_;
    }
    using namespace TestPatternSpec;
    using TestPatternProbe::truncatedInt;
    const double s = scale_;
    const std::int64_t w = pixelWidth_;
    const std::int64_t h = pixelHeight_;
    auto buffer = pool_.make(pixelWidth_, pixelHeight_);
    PixelBuffer& image = *buffer;

    fillRect(image, 0, 0, w, h, background);

    const std::int64_t barX = w * static_cast<std::int64_t>(c % 60) / 60;
    const std::int64_t barWidth = std::max<std::int64_t>(w / 40, 1);
    fillRect(image, barX, 0, barX + barWidth, h, barColour);

    const std::int64_t a = truncatedInt(squareX * s);
    const std::int64_t b = a + truncatedInt(squareSize * s);
    fillRect(image, a, a, b, b, squareWhite ? white : black);

    const std::int64_t cellTop = truncatedInt(barcodeY * s);
    const std::int64_t cellBottom = cellTop + truncatedInt(barcodeHeight * s);
    const std::int64_t cellWidth = truncatedInt(barcodeCell * s);
    for (std::int64_t bit = 0; bit < barcodeBits; ++bit) {
        const std::int64_t left = truncatedInt((barcodeCell * static_cast<double>(bit) + barcodeX) * s);
        fillRect(image, left, cellTop, left + cellWidth, cellBottom, (c >> bit) & 1 ? white : black);
    }
    return {std::move(buffer), c, inputSeq};
}

} // namespace amb
