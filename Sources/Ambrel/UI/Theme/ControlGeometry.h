#pragma once

#include "Ambrel/UI/Theme/AxButtonSize.h"

#include <optional>

// The sizes and offsets that the theme's controls draw with, apart from the drawing.
namespace amb::ControlGeometry {

// `press` runs from 0 (up) to 1 (pressed down); the press animates between them.
// How far below the face a primary button's slab shows; none when the button is disabled.
std::optional<double> slabOffset(AxButtonSize size, double press, bool enabled);
// How far the whole primary button sinks.
double pressDepth(double press, bool enabled);

struct ProgressLayout {
    double fillWidth = 0;
    double mascotX = 0;
    // Read to accessibility.
    int percent = 0;
};
// `fraction` limited to 0…1 (not a number counts as 0) on a bar `width` wide.
ProgressLayout progress(double fraction, double width);

// The hard shadow under an app icon of side `size`.
int iconShadowOffset(double size);

} // namespace amb::ControlGeometry
