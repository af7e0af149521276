#pragma once

#include "Platform/Capture/WindowGrabber.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

namespace amb {

// The measuring end of the on-screen latency test: reduces every captured frame of the probe region to the
// brightness of its centre and completes the measurement waiting for that colour. Frames arrive on the
// capture's thread, the measuring loop arms and waits on another; they meet only under one lock. Times are
// monotonic nanoseconds.
class OnScreenWatcher {
public:
    using Clock = std::function<std::uint64_t()>;
    using Done = std::shared_ptr<std::binary_semaphore>;

    explicit OnScreenWatcher(Clock now = nullptr);

    // One captured frame; `frameTime` is when it was read (the callback's time when it has none).
    void onFrame(const GrabbedImage& image, std::optional<std::uint64_t> frameTime);
    // The mean BT.601 luma (0–255) of the 8 × 8 pixels at the image's centre; none for an image of 7 pixels or
    // fewer either way.
    static std::optional<double> centreLuma(const GrabbedImage& image);
    // Above this the square counts as white; at it or below, black.
    static bool isWhite(double luma);

    // Starts a measurement for the colour now, replacing any that still waits.
    Done arm(bool wantWhite);
    // Waits up to `timeout` for the measurement `arm` returned: its latency in nanoseconds, or none after the
    // time-out (which ends the measurement).
    std::optional<std::uint64_t> wait(const Done& done, std::chrono::milliseconds timeout);

    // The next usable frame is written there as a PNG file, once.
    void setDumpTo(std::filesystem::path path);
    // "callbacks <n> · complete frames <n> · last luma <n|none>".
    std::string diagnostics() const;

private:
    struct Pending {
        std::uint64_t t0 = 0;
        bool wantWhite = false;
        Done done;
    };

    const Clock now_;
    mutable std::mutex lock_;
    std::optional<Pending> pending_;
    std::optional<std::uint64_t> result_;
    std::uint64_t framesSeen_ = 0;
    std::optional<bool> lastWhite_;
    std::optional<double> lastLuma_;
    std::uint64_t callbacks_ = 0;
    std::optional<std::filesystem::path> dumpTo_;
};

} // namespace amb
