#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/SerialQueue.h"
#include "AmbStream/Capture/CaptureError.h"
#include "AmbStream/Capture/CaptureSize.h"
#include "AmbStream/Capture/ImageScaler.h"
#include "AmbStream/Codec/PixelBuffer.h"
#include "Platform/Capture/WindowGrabber.h"

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace amb {

// Captures one window at the stream's frame rate: a pacing thread ticks the "amb.capture" queue as soon as the
// window changes (but never faster than the frame rate, and at least every two frame intervals); the queue grabs
// the window when it changed and delivers a BGRA buffer of the configured capture size to `onFrame`, one at a time.
// `start`, `resize`, `setScale` and `stop` are blocking calls from any thread; the lock guards the fields below
// and is never held while grabbing or calling a handler.
class WindowCapture {
public:
    using FrameHandler = std::function<void(const PixelBufferRef& buffer, const FrameGeometry& geometry)>;
    // Called once when the window system ends the capture (the window went away); not called by `stop()`.
    using StopHandler = std::function<void(const std::optional<std::string>& error)>;

    struct PointSize {
        double width = 0;
        double height = 0;
        bool operator==(const PointSize&) const = default;
    };

    // `display` is the X display ($DISPLAY when empty). Nothing runs until `start()`.
    WindowCapture(std::uint32_t windowID, int fps, double scale, FrameHandler onFrame, StopHandler onStop = {},
                  std::string display = {});
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Whether windows can be captured: the display opens and offers Composite and DAMAGE.
    static bool hasPermission(const std::string& display = {});

    // Throws CaptureError (permissionDenied, windowNotFound, startFailed). Called once.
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
    void pace(std::stop_token stop, int changeFd);
    // Waits until `deadline`, or until `fd` turns readable when it is given; false once stopping.
    bool waitUntil(std::chrono::steady_clock::time_point deadline, int fd) const;
    void tick();

    const std::uint32_t windowID_;
    const int fps_;
    const FrameHandler onFrame_;
    const StopHandler onStop_;
    const std::string display_;
    Log log_{"com.ambrel.stream", "capture"};

    mutable std::mutex lock_;
    std::unique_ptr<WindowGrabber> stream_; // used on the queue only once started
    double backingScale_ = 1.0;
    double scale_;
    CaptureSize configured_;
    PointSize pointSize_;
    bool forceFrame_ = true;
    bool tickPending_ = false;
    bool ended_ = false;

    ImageScaler scaler_; // queue only
    UniqueFd stopSignal_;
    std::jthread pacer_;
    SerialQueue queue_{"amb.capture"};
};

} // namespace amb
