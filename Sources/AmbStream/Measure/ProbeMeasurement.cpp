/*
 * Inspects each decoded test-pattern frame for its counter and square colour, and lets another
 * thread time how long an input takes to appear. measure arms a Pending entry with a start time,
 * the wanted colour and a semaphore. onFrame records the latency and releases that semaphore on
 * the first frame whose square matches.
 */
#include "AmbStream/Measure/ProbeMeasurement.h"

#include "AmbCore/Support/Deadline.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbStream/Capture/TestPatternProbe.h"

#include <chrono>

namespace amb {

ProbeMeasurement::ProbeMeasurement(double originY) : originY_(originY) {}

void ProbeMeasurement::onFrame(const PixelBuffer& buffer, double scale)
{
    // Read before taking the lock, so waiting on a busy lock does not add to the measured latency.
    const std::uint64_t now = MonoClock::nowNs();
    const auto white = TestPatternProbe::squareIsWhite(buffer, scale, originY_);
    const auto counter = TestPatternProbe::counter(buffer, scale, originY_);
    std::lock_guard lock(lock_);
    frames_ += 1;
    if (counter) {
        if (lastCounter_) {
            // The counter wraps at 16 bits. After 65535, a counter of 2 gives (2 - 65535) & 0xFFFF
            // = 3, so two frames count as missing. A repeat (0), the next frame (1) and steps
            // above 32767 add nothing.
            const std::uint64_t difference = (*counter - *lastCounter_) & 0xFFFF;
            if (difference >= 2 && difference <= 32767)
                dropped_ += difference - 1;
        }
        lastCounter_ = counter;
    }
    if (pending_ && white && *white == pending_->wantWhite) {
        lastLatencyNs_ = now - pending_->t0;
        auto done = pending_->done;
        pending_.reset();
        done->release();
    }
}

std::optional<double> ProbeMeasurement::measure(bool wantWhite, std::chrono::milliseconds timeout, const std::function<void()>& send)
{
    auto done = std::make_shared<std::binary_semaphore>(0);
    {
        std::lock_guard lock(lock_);
        pending_ = Pending{MonoClock::nowNs(), wantWhite, done};
        // A latency left over from an earlier measurement must not answer this one.
        lastLatencyNs_.reset();
    }
    send();
    if (!done->try_acquire_until(deadlineAfter(timeout))) {
        std::lock_guard lock(lock_);
        // Only our own measurement; a newer one may have replaced it meanwhile.
        if (pending_ && pending_->done == done)
            pending_.reset();
        return std::nullopt;
    }
    std::lock_guard lock(lock_);
    if (!lastLatencyNs_)
        return std::nullopt;
    // Nanoseconds to milliseconds: 16500000 ns gives 16.5.
    return double(*lastLatencyNs_) / 1'000'000.0;
}

ProbeMeasurement::Snapshot ProbeMeasurement::snapshot() const
{
    std::lock_guard lock(lock_);
    return {frames_, dropped_};
}

std::uint64_t ProbeMeasurement::frames() const
{
    std::lock_guard lock(lock_);
    return frames_;
}

std::uint64_t ProbeMeasurement::dropped() const
{
    std::lock_guard lock(lock_);
    return dropped_;
}

} // namespace amb
