#pragma once

#include "AmbCore/Scanner/AppBundleInfo.h"
#include "Ambrel/UI/Presentation/CompatChip.h"

#include <QtGlobal>

class QPainter;
class QRect;

namespace amb {

// One scanned app in the Find Apps list: its tick box, icon, name and version, architecture and verdict.
// Painted by the list's delegate; the whole row takes the click.
struct AppRow {
    static constexpr int height = 55;
    static constexpr int archWidth = 120;
    static constexpr int chipWidth = 210;
    static constexpr qreal disabledOpacity = 0.55;

    AppBundleInfo app;
    bool selected = false;
    // 32-bit apps are listed but cannot be ticked.
    bool enabled = true;
    CompatChip chip;

    static bool tickable(const AppBundleInfo& app) { return app.archClass != ArchClass::legacy32bit; }
    void paint(QPainter& painter, const QRect& rect, bool hovering) const;
};

} // namespace amb
