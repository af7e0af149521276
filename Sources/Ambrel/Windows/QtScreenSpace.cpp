/*
 * Flips between Qt's top-left global rectangles and host rectangles about the first screen's
 * height, which is read from Qt at each call.
 */
#include "Ambrel/Windows/QtScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace amb::QtScreenSpace {

double flipHeight()
{
    const auto list = QGuiApplication::screens();
    return list.isEmpty() ? 1080 : list.front()->geometry().height();
}

QRect toQt(const HostRect& rect)
{
    // With a flip height of 1080, a host rect at y 780, height 200 has its top at 1080 − 980 =
    // 100; each edge is rounded to the nearest integer.
    const double top = flipHeight() - rect.maxY();
    return QRect(int(std::lround(rect.x)), int(std::lround(top)), int(std::lround(rect.width)),
                 int(std::lround(rect.height)));
}

HostRect fromQt(const QRect& rect)
{
    return {double(rect.x()), flipHeight() - (rect.y() + rect.height()), double(rect.width()), double(rect.height())};
}

std::vector<HostScreen> screens()
{
    std::vector<HostScreen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back(HostScreen {fromQt(screen->geometry()), fromQt(screen->availableGeometry())});
    return result;
}

} // namespace amb::QtScreenSpace
