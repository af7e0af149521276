#pragma once

#include "AmbCore/Wire/GuestWindow.h"
#include "AmbCore/Wire/VideoCodec.h"
#include "AmbCore/Wire/WindowEvent.h"

#include <QPoint>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace amb {

class AgentLink;
class HostWindow;

// The host windows of one agent link, as the guest session drives them. Everything runs on the main thread.
class WindowManager {
public:
    struct Params {
        std::shared_ptr<AgentLink> link;
        VideoCodec codec = VideoCodec::h264;
        // Where guest point (0, 0) lands on the host.
        QPoint offset;
        bool simulation = false;
    };

    virtual ~WindowManager() = default;

    // The ids of the guest windows that have a host window.
    virtual std::vector<std::uint32_t> windowIDs() const = 0;
    virtual bool hasWindow(std::uint32_t windowID) const = 0;
    // Whether a guest process has at least one host window.
    virtual bool hasWindowsOf(std::int32_t pid) const = 0;
    virtual std::size_t windowCount() const = 0;
    // The guest process of a guest window that has a host window.
    virtual std::optional<std::int32_t> pid(std::uint32_t windowID) const = 0;
    // Whether the application's key window is one of the stream windows.
    virtual bool streamWindowIsKey() const = 0;
    // The host window of a guest window, while it has one.
    virtual HostWindow* window(std::uint32_t) const { return nullptr; }
    // How many frames each host window has shown, by guest window id.
    virtual std::map<std::uint32_t, std::uint64_t> framesShown() const { return {}; }

    virtual void close(std::uint32_t windowID, bool notifyGuest, bool notifyLastWindow) = 0;
    // Makes (or refreshes) the host window of a guest window, using a newer cached frame when there is one.
    virtual QCoro::Task<void> show(GuestWindow window, bool activate) = 0;
    virtual QCoro::Task<void> handle(WindowEvent event) = 0;
    // The geometry cache: every reported frame, kept also for windows without a host window.
    virtual void noteGeometry(const GuestWindow& window) = 0;
    virtual void forgetGeometry(std::uint32_t windowID) = 0;
    virtual void bringToFront(std::int32_t pid) = 0;
    // Drops the stream receiver's decode-error handler and invalidates the link the manager was made with.
    virtual void shutdown() = 0;

    std::function<void(std::int32_t pid)> onLastWindowClosed;
    std::function<void(std::int32_t pid)> onFirstFrame;
    std::function<void(std::int32_t pid, std::vector<std::filesystem::path> files)> onDropFiles;
    std::function<void(std::int32_t pid)> onFocusGuestApp;
};

using WindowManagerFactory = std::function<std::unique_ptr<WindowManager>(const WindowManager::Params& params)>;

} // namespace amb
