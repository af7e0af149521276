#include "AmbStream/Capture/WindowCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace amb {

WindowCapture::WindowCapture(std::shared_ptr<CaptureThread> thread, std::uint32_t windowID, int fps, double scale,
                             FrameHandler onFrame, StopHandler onStop)
    : thread_(std::move(thread)), windowID_(windowID), fps_(fps),
      interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000 / std::clamp(fps, 1, 120)))),
      onFrame_(std::move(onFrame)), onStop_(std::move(onStop)), scale_(scale)
{
}

WindowCapture::~WindowCapture()
{
    stop();
}

bool WindowCapture::hasPermission() const
{
    return thread_ && thread_->grabbers().available();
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
    {
        // A second start would replace the grabber under a tick in progress.
        std::lock_guard lock(lock_);
        if (started_)
            throw CaptureError::startFailed("the capture is already running");
    }
    if (!hasPermission())
        throw CaptureError::permissionDenied();
    std::unique_ptr<WindowGrabber> grabber;
    try {
        grabber = thread_->grabbers().open(windowID_);
    } catch (const std::exception& error) {
        throw CaptureError::startFailed(error.what());
    }
    if (!grabber)
        throw CaptureError::windowNotFound(windowID_);
    const auto size = grabber->windowSize();
    {
        std::lock_guard lock(lock_);
        if (started_)
            throw CaptureError::startFailed("the capture is already running");
        started_ = true;
        // X has no per-display point scale: a point is a pixel.
        backingScale_ = 1.0;
        pointSize_ = {double(size.width), double(size.height)};
        configured_ = CaptureSize::compute(pointSize_.width, pointSize_.height, backingScale_, scale_);
        stream_ = std::move(grabber);
        forceFrame_ = true;
        ended_ = false;
        lastTick_.reset();
    }
    thread_->add(this);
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
    thread_->wake();
}

void WindowCapture::stop()
{
    bool running = false;
    {
        std::lock_guard lock(lock_);
        running = started_;
    }
    if (!running || !thread_)
        return;
    // Once removed, the thread does not touch this capture again (from a handler on the thread itself the tick in
    // progress is this one's caller; the grabber then goes with the capture).
    thread_->remove(this);
    std::unique_ptr<WindowGrabber> stream;
    {
        std::lock_guard lock(lock_);
        if (!thread_->isCurrent())
            stream = std::move(stream_);
    }
}

WindowCapture::Clock::time_point WindowCapture::due(bool news) const
{
    std::lock_guard lock(lock_);
    if (ended_ || !stream_)
        return Clock::time_point::max();
    if (!lastTick_)
        return Clock::time_point::min();
    // Never faster than the frame rate; then at once on news of the window, or one interval later.
    return *lastTick_ + (news || forceFrame_ ? interval_ : 2 * interval_);
}

bool WindowCapture::changed() const
{
    // The grabber belongs to the capture thread, which is the only caller.
    return stream_ && stream_->changed();
}

void WindowCapture::tick()
{
    WindowGrabber* stream = nullptr;
    bool force = false;
    CaptureSize size;
    double backing = 1.0;
    {
        std::lock_guard lock(lock_);
        lastTick_ = Clock::now();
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
