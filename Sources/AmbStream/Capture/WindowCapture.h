#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Capture/CaptureError.h"
#include "AmbStream/Capture/CaptureSize.h"
#include "AmbStream/Capture/CaptureThread.h"
#include "AmbStream/Capture/ImageScaler.h"
#include "AmbStream/Codec/PixelBuffer.h"
#include "Platform/Capture/WindowGrabber.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace amb {

// Captures one window at the stream's frame rate on a shared capture thread: the window is grabbed as soon as it
// changes (but never faster than the frame rate, and at least looked at every two frame intervals), and a BGRA
// buffer of the configured capture size goes to `onFrame`, one at a time, on the capture thread.
// `start`, `resize`, `setScale` and `stop` are blocking calls from any thread; the lock guards the fields below
// and is never held while grabbing or calling a handler.
class WindowCapture final : private CaptureThread::Client {
public:
    using FrameHandler = std::function<void(const PixelBufferRef& buffer, const FrameGeometry& geometry)>;
    // Called once when the window system ends the capture (the window went away); not called by `stop()`.
    using StopHandler = std::function<void(const std::optional<std::string>& error)>;

    struct PointSize {
        double width = 0;
        double height = 0;
        bool operator==(const PointSize&) const = default;
    };

    // Nothing runs until `start()`.
    WindowCapture(std::shared_ptr<CaptureThread> thread, std::uint32_t windowID, int fps, double scale,
                  FrameHandler onFrame, StopHandler onStop = {});
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Whether windows can be captured on the thread's window system.
    bool hasPermission() const;

    // Throws CaptureError (permissionDenied, windowNotFound, startFailed). Once: a second start is refused
    // (startFailed) and leaves the running capture alone.
    void start();
    void resize(PointSize size);
    void setScale(double scale);
    void stop();

    std::uint32_t windowID() const { return windowID_; }
    int fps() const { return fps_; }
    double scale() const;
    PointSize pointSize() const;
    CaptureSize configured() const;

private:
    void reconfigure(std::optional<PointSize> size, std::optional<double> scale);
    Clock::time_point due(bool news) const override;
    bool changed() const override;
    void tick() override;

    const std::shared_ptr<CaptureThread> thread_;
    const std::uint32_t windowID_;
    const int fps_;
    const Clock::duration interval_;
    const FrameHandler onFrame_;
    const StopHandler onStop_;
    Log log_{"com.ambrel.stream", "capture"};

    mutable std::mutex lock_;
    std::unique_ptr<WindowGrabber> stream_; // used on the capture thread only once started
    double backingScale_ = 1.0;
    double scale_;
    CaptureSize configured_;
    PointSize pointSize_;
    bool started_ = false;
    bool forceFrame_ = true;
    bool ended_ = false;
    std::optional<Clock::time_point> lastTick_;

    ImageScaler scaler_; // capture thread only
};

} // namespace amb
