#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace amb::test {

// A window's pixels as read from its X server, 0xRRGGBB row by row.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    // Nothing when the window is gone or not viewable.
    static std::optional<WindowPixels> read(_XDisplay* display, unsigned long window);
    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // The mean absolute difference per colour channel (0–255) over the area both share, `ignored` left out.
    double difference(const WindowPixels& other, const QRect& ignored = {}) const;
    // Whether every pixel of `area` is within `tolerance` of `colour` in each channel.
    bool shows(const QRect& area, std::uint32_t colour, int tolerance) const;
};

// Where a window's top-left corner is on its screen.
QPoint screenPosition(_XDisplay* display, unsigned long window);

} // namespace amb::test
