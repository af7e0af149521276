#include "AmbStream/Capture/WindowCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace amb {

WindowCapture::WindowCapture(std::uint32_t windowID, int fps, double scale, FrameHandler onFrame, StopHandler onStop,
                             std::string display)
    : windowID_(windowID), fps_(fps), onFrame_(std::move(onFrame)), onStop_(std::move(onStop)),
      display_(std::move(display)), scale_(scale)
{
}

WindowCapture::~WindowCapture()
{
    stop();
}

bool WindowCapture::hasPermission(const std::string& display)
{
    return WindowGrabber::x11Available(display);
}

double WindowCapture::scale() const
{
    std::lock_guard lock(lock_);
    return scale_;
}

WindowCapture::PointSize WindowCapture::pointSize() const
{
    std::lock_guard lock(lock_);
    return pointSize_;
}

CaptureSize WindowCapture::configured() const
{
    std::lock_guard lock(lock_);
    return configured_;
}

void WindowCapture::start()
{
    if (!hasPermission(display_))
        throw CaptureError::permissionDenied();
    std::unique_ptr<WindowGrabber> grabber;
    try {
        grabber = WindowGrabber::openX11(windowID_, display_);
    } catch (const std::exception& error) {
        throw CaptureError::startFailed(error.what());
    }
    if (!grabber)
        throw CaptureError::windowNotFound(windowID_);
    const auto size = grabber->windowSize();
    {
        std::lock_guard lock(lock_);
        // X has no per-display point scale: a point is a pixel.
        backingScale_ = 1.0;
        pointSize_ = {double(size.width), double(size.height)};
        configured_ = CaptureSize::compute(pointSize_.width, pointSize_.height, backingScale_, scale_);
        stream_ = std::move(grabber);
        forceFrame_ = true;
        ended_ = false;
    }
    pacer_ = std::jthread([this](std::stop_token stop) { pace(stop); });
}

void WindowCapture::resize(PointSize size)
{
    reconfigure(size, std::nullopt);
}

void WindowCapture::setScale(double scale)
{
    reconfigure(std::nullopt, scale);
}

void WindowCapture::reconfigure(std::optional<PointSize> size, std::optional<double> scale)
{
    std::lock_guard lock(lock_);
    if (size)
        pointSize_ = *size;
    if (scale && std::isfinite(*scale))
        scale_ = std::max(std::min(*scale, 2.0), 0.1);
    const auto next = CaptureSize::compute(pointSize_.width, pointSize_.height, backingScale_, scale_);
    if (!stream_ || next == configured_)
        return;
    configured_ = next;
    forceFrame_ = true; // the new size shows at once, also when the window did not change
}

void WindowCapture::stop()
{
    if (pacer_.joinable()) {
        pacer_.request_stop();
        wake_.notify_all();
        pacer_.join();
    }
    std::unique_ptr<WindowGrabber> stream;
    {
        std::lock_guard lock(lock_);
        stream = std::move(stream_);
    }
    if (stream) {
        // The grabber belongs to the queue: let a tick in progress finish before it goes.
        queue_.sync([] {});
        stream.reset();
    }
}

void WindowCapture::pace(std::stop_token stop)
{
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::clamp(fps_, 1, 120));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(lock_);
    while (!stop.stop_requested() && !ended_) {
        if (!tickPending_) {
            tickPending_ = true;
            queue_.async([this] { tick(); });
        }
        next += interval;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now; // late: tick again at once rather than catching up in a burst
        wake_.wait_until(lock, stop, next, [] { return false; });
    }
}

void WindowCapture::tick()
{
    WindowGrabber* stream = nullptr;
    bool force = false;
    CaptureSize size;
    double backing = 1.0;
    {
        std::lock_guard lock(lock_);
        tickPending_ = false;
        stream = stream_.get();
        if (!stream || ended_)
            return;
        force = forceFrame_;
        forceFrame_ = false;
        size = configured_;
        backing = backingScale_;
    }
    // stop() waits for this tick before releasing the grabber, so `stream` stays valid here.
    const auto result = stream->grab(force);
    if (result.outcome == WindowGrabber::Outcome::unchanged) {
        if (force) {
            std::lock_guard lock(lock_);
            forceFrame_ = true;
        }
        return;
    }
    if (result.outcome == WindowGrabber::Outcome::windowGone) {
        {
            std::lock_guard lock(lock_);
            ended_ = true;
        }
        wake_.notify_all();
        const std::string error = "window " + std::to_string(windowID_) + " is gone";
        log_.error("capture of window {} stopped: {}", windowID_, error);
        if (onStop_)
            onStop_(error);
        return;
    }
    PixelBufferRef buffer;
    try {
        buffer = scaler_.convert(result.image, size.width, size.height);
    } catch (const Error& error) {
        log_.error("capture of window {} dropped a frame: {}", windowID_, error.description());
        return;
    }
    if (onFrame_)
        onFrame_(buffer, FrameGeometry{size.pixelsPerPoint, backing});
}

} // namespace amb
