#pragma once

#include "Ambrel/UI/Theme/AppIconCache.h"

#include <QWidget>

#include <string>

class QPainter;
class QRectF;

namespace amb {

// The icon of the bundle at `path`, `size` square, over a hard shadow; from an icon cache, the
// shared one unless told.
class AppIconView : public QWidget {
public:
    AppIconView(std::string path, int size, AppIconCache& cache = AppIconCache::shared(), QWidget* parent = nullptr);

    // An icon with its shadow drawn into `frame`, for views that paint their rows themselves.
    static void paint(QPainter& painter, const QImage& icon, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string path_;
    int size_;
    AppIconCache& cache_;
};

} // namespace amb
