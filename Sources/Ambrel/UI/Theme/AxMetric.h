#pragma once

class QWidget;

// The main window's look: the window keeps its window-manager decorations.
namespace amb::AxMetric {

// Fusion with the theme's dark palette for the whole application, whatever the desktop's theme.
void installApplicationStyle();

// Dark palette, the `Ax::noturno` background, and never smaller than 980 × 640.
void style(QWidget& window);

} // namespace amb::AxMetric
