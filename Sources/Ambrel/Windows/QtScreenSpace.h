#pragma once

#include "Ambrel/Windows/HostGeometry.h"

#include <QRect>

#include <vector>

// The one place where host frames (origin bottom left of the first screen, y up) meet Qt's global
// coordinates (origin top left, y down).
namespace amb::QtScreenSpace {

// The height of the first screen; 1080 with none.
double flipHeight();
QRect toQt(const HostRect& rect);
HostRect fromQt(const QRect& rect);
// Every screen, the first one first.
std::vector<HostScreen> screens();

} // namespace amb::QtScreenSpace
