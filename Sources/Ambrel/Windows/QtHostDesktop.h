#pragma once

#include "Ambrel/Windows/HostWindow.h"
#include "Ambrel/Windows/StreamWindow.h"

#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace amb {

class QtHostDesktop;

// A stream window as the window manager drives it.
class QtHostWindow final : public HostWindow {
public:
    QtHostWindow(QtHostDesktop& desktop, const HostWindowSetup& setup, StreamWindow* parent);
    ~QtHostWindow() override;

    std::uint32_t guestWindowID() const override { return guestWindowID_; }
    bool isPopup() const override { return isPopup_; }
    HostRect frame() const override;
    void setFrame(const HostRect& frame) override;
    void setTitle(const std::string& title) override;
    bool isVisible() const override;
    void orderFront() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void retire() override;
    double backingScale() const override;
    std::uint64_t nativeID() const override;
    bool isAbove() const override;
    void setAbove(bool above) override;
    void showFrame(const PixelBufferRef& buffer, double contentScale) override;
    std::uint64_t framesShown() const override;
    void setOnDropFiles(std::function<void(std::vector<std::filesystem::path>)> handler) override;

    StreamWindow* widget() const { return window_; }

private:
    QtHostDesktop& desktop_;
    const std::uint32_t guestWindowID_;
    const bool isPopup_;
    QPointer<StreamWindow> window_;
};

// The host's Qt windows and screens. Qt gives no stacking order across windows, so the desktop keeps its own:
// the last window raised or activated comes first.
class QtHostDesktop final : public HostDesktop {
public:
    QtHostDesktop();
    ~QtHostDesktop() override;

    std::unique_ptr<HostWindow> makeWindow(const HostWindowSetup& setup) override;
    std::vector<HostScreen> screens() const override;
    std::vector<HostWindow*> windowsFrontToBack() const override;
    HostWindow* keyWindow() const override;
    bool isActive() const override;
    void activate() override;

    // Called with the click's global position when a stream window's badge is clicked.
    std::function<void(QPoint)> onBadgeClicked;

private:
    friend class QtHostWindow;
    void toFront(QtHostWindow* window);
    void forget(QtHostWindow* window);
    void putAwayForQuit();

    class QuitWatch;
    std::vector<QtHostWindow*> order_;
    std::unique_ptr<QuitWatch> quitWatch_;
};

} // namespace amb
