#pragma once

#include "AmbStream/Render/StreamView.h"
#include "Ambrel/Windows/StreamBadge.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace amb {

// The borderless top-level window that shows one guest window: a stream view filling it, with the badge in
// its top-right corner. A popup (a guest menu or tool tip) is a tool window over its parent stream window
// that never takes the keyboard. Main thread only.
class StreamWindow : public QWidget {
    Q_OBJECT
public:
    // `parent` is the stream window a popup hangs off; none for other windows.
    StreamWindow(std::uint32_t guestWindowID, bool isPopup, const QRect& frame, StreamWindow* parent);

    std::uint32_t guestWindowID() const { return guestWindowID_; }
    bool isPopup() const { return isPopup_; }
    // Only ordinary stream windows take keyboard focus.
    bool canBecomeKey() const { return !isPopup_; }
    bool canBecomeMain() const { return !isPopup_; }

    // Null once the content was dropped.
    StreamView* view() const { return view_; }
    StreamBadge* badge() const { return badge_; }

    // Moves the window without reporting the move as the user's.
    void setFrameQuietly(const QRect& frame);
    // Detaches the window from its parent, hides it and drops its view.
    void retire();

    std::function<void()> onActivated;
    std::function<void()> onMoved;

protected:
    void changeEvent(QEvent* event) override;
    // Only the host closes stream windows, never the window system on its own.
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const std::uint32_t guestWindowID_;
    const bool isPopup_;
    QPointer<StreamView> view_;
    QPointer<StreamBadge> badge_;
    std::optional<QPoint> ownMove_;
};

} // namespace amb
