#pragma once

#include "AmbCore/Wire/InputEvent.h"
#include "AmbStream/Codec/PixelBuffer.h"
#include "AmbStream/Input/InputMapper.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace amb {

// Fills one borderless host window of a mirrored guest window: shows the newest decoded frame at its own point
// size from the top-left corner (black beyond it) and turns mouse, wheel and key events into input events.
// Main thread only; handlers are called synchronously from the event that caused them.
class StreamView : public QWidget {
    Q_OBJECT
public:
    struct PointSize {
        double width = 0;
        double height = 0;
        bool operator==(const PointSize&) const = default;
    };

    StreamView(std::uint32_t windowID, const QRect& frame, QWidget* parent = nullptr);

    using QWidget::show;
    // Shows `buffer` at `contentScale` pixels per point; a null buffer changes nothing.
    void show(const PixelBufferRef& buffer, double contentScale);
    // Non-finite: 1; otherwise clamped to 0.25…8.
    static double sanitizedScale(double scale);

    std::uint64_t framesShown() const { return framesShown_; }
    double contentPixelsPerPoint() const { return contentPixelsPerPoint_; }
    PointSize contentPointSize() const { return contentPointSize_; }
    const InputMapper& mapper() const { return mapper_; }

    std::function<void(const InputEvent&)> onInput;
    std::function<void(double)> onBackingScaleChange;
    // Setting a handler makes the view a drop target for files; clearing it refuses every drop.
    void setOnDropFiles(std::function<void(const std::vector<QUrl>&)> handler);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void deliver(const InputMapper::HostEvent& event);
    void key(QKeyEvent* event, bool press);
    std::uint32_t flagsOf(Qt::KeyboardModifiers modifiers) const;
    std::int64_t clickCountFor(QMouseEvent* event);

    InputMapper mapper_;
    std::uint64_t framesShown_ = 0;
    PixelBufferRef displayed_;
    double contentPixelsPerPoint_ = 1;
    PointSize contentPointSize_;
    std::function<void(const std::vector<QUrl>&)> onDropFiles_;

    QElapsedTimer lastPress_;
    QPointF lastPressPosition_;
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
    std::int64_t clickCount_ = 0;
    bool capsLocked_ = false;
};

} // namespace amb
