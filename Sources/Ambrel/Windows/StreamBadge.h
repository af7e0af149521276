#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

namespace amb {

// The small mark in the top-right corner of every stream window that tells a mirrored guest window from the
// host's own. A click on it opens the mirrored menus where the desktop has no global menu bar.
class StreamBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 18;
    static constexpr int height = 11;
    static constexpr int rightInset = 22;
    static constexpr int top = 2;

    explicit StreamBadge(QWidget* parent);

    // Its place in a stream view of the given width: top right, never left of the view's edge.
    static QRect placement(int viewWidth);

    std::function<void(QPoint globalPosition)> onClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The rest of a click or drag that began on the badge is the badge's too: passed on, it would reach the guest
    // as a release or drag without its press.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace amb
