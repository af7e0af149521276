#pragma once

#include <QFont>

namespace amb {

// The sizes of the theme's buttons.
enum class AxButtonSize { regular, large, small, mini, wide };

struct AxButtonMetrics {
    int fontPixels;
    int radius;
    int paddingVertical;
    int paddingHorizontal;
};

AxButtonMetrics metrics(AxButtonSize size);
// The application font at the size's pixels, ExtraBold.
QFont buttonFont(AxButtonSize size);

} // namespace amb
