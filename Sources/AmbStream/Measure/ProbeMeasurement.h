#pragma once

#include "AmbStream/Codec/PixelBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

namespace amb {

// Watches the decoded frames of the test-pattern window: counts frames, counts frames missing from the counter
// sequence, and times input → probe square colour change. `onFrame` runs on the decoding thread, `measure`
// blocks another thread (never the decoding one); they meet only under the lock.
class ProbeMeasurement {
public:
    struct Snapshot {
        std::uint64_t frames = 0;
        std::uint64_t dropped = 0;
        bool operator==(const Snapshot&) const = default;
    };

    explicit ProbeMeasurement(double originY);

    void onFrame(const PixelBuffer& buffer, double scale);
    // Starts the clock, runs `send` (its exception reaches the caller at once), and waits up to `timeout`
    // for a frame whose square has the wanted colour. The latency in milliseconds, or nothing on time-out.
    std::optional<double> measure(bool wantWhite, std::chrono::milliseconds timeout, const std::function<void()>& send);

    Snapshot snapshot() const;
    std::uint64_t frames() const;
    std::uint64_t dropped() const;

private:
    struct Pending {
        std::uint64_t t0 = 0;
        bool wantWhite = false;
        std::shared_ptr<std::binary_semaphore> done;
    };

    const double originY_;
    mutable std::mutex lock_;
    std::uint64_t frames_ = 0;
    std::uint64_t dropped_ = 0;
    std::optional<std::uint64_t> lastCounter_;
    std::optional<Pending> pending_;
    std::optional<std::uint64_t> lastLatencyNs_;
};

} // namespace amb
