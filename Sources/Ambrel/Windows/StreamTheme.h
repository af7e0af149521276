#pragma once

#include <QColor>

// The theme colours of stream windows and their badge.
namespace amb::Ax::Stream {

inline QColor badgeFill()
{
    QColor colour(255, 65, 3);
    colour.setAlphaF(0.75);
    return colour;
}

inline QColor badgeText()
{
    return QColor(0, 22, 33);
}

inline QColor windowBackground()
{
    return QColor(Qt::black);
}

} // namespace amb::Ax::Stream
