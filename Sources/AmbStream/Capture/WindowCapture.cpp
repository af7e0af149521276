#include "AmbStream/Capture/WindowCapture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
    WindowGrabber* stream = grabber.get();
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
    stopSignal_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const int changeFd = stream->changeFd();
    pacer_ = std::jthread([this, changeFd](std::stop_token stop) { pace(stop, changeFd); });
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
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stopSignal_.get(), &one, sizeof one);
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

bool WindowCapture::waitUntil(std::chrono::steady_clock::time_point deadline, int fd) const
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{stopSignal_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = poll(fds, fd >= 0 ? 2 : 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (fds[0].revents & POLLIN)
            return false;
        if (ready > 0 || std::chrono::steady_clock::now() >= deadline)
            return true;
    }
}

void WindowCapture::pace(std::stop_token stop, int changeFd)
{
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::clamp(fps_, 1, 120));
    while (!stop.stop_requested()) {
        {
            std::lock_guard lock(lock_);
            if (ended_)
                return;
            if (!tickPending_) {
                tickPending_ = true;
                queue_.async([this] { tick(); });
            }
        }
        const auto ticked = std::chrono::steady_clock::now();
        // Never faster than the frame rate; then at once on news of the window, or one interval later.
        if (!waitUntil(ticked + interval, -1) || !waitUntil(ticked + 2 * interval, changeFd))
            return;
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
