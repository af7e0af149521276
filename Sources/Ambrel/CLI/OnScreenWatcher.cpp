/*
 * Reduces each captured probe frame to the mean luma of its centre and completes an armed latency
 * measurement when that luma first shows the wanted colour. `arm` stores a start time and a fresh
 * semaphore under the lock. `onFrame` runs on the capture thread: it computes luma without the
 * lock, then under it updates the counters and, on a match, stores the elapsed time and releases
 * the semaphore. `wait` blocks on that semaphore and then reads the result. A path set by
 * `setDumpTo` is taken by the next usable frame only.
 */
#include "Ambrel/CLI/OnScreenWatcher.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Support/PngImage.h"

#include <fmt/format.h>

#include <utility>

namespace amb {

// A null clock falls back to the monotonic clock, so callers need not supply one.
OnScreenWatcher::OnScreenWatcher(Clock now) : now_(now ? std::move(now) : Clock(&MonoClock::nowNs)) {}

std::optional<double> OnScreenWatcher::centreLuma(const GrabbedImage& image)
{
    // Rows must hold width × 4 bytes, as each pixel is read as four bytes. Each side needs at
    // least 8 pixels for the 8 × 8 window: with width 8, left is 0 and the columns run 0–7.
    if (!image.data || image.width <= 7 || image.height <= 7 || image.bytesPerRow < image.width * 4)
        return std::nullopt;
    const int top = image.height / 2 - 4;
    // For example, a 100 × 9 image gives left 46 (columns 46–53) and top 0 (rows 0–7).
    const int left = image.width / 2 - 4;
    double sum = 0;
    for (int row = top; row < top + 8; ++row) {
        const std::uint8_t* line = image.data + std::size_t(row) * std::size_t(image.bytesPerRow);
        for (int column = left; column < left + 8; ++column) {
            const std::uint8_t* pixel = line + std::size_t(column) * 4;
            // Byte 2 takes the red weight and byte 0 the blue one, so pixels are read as blue,
            // green, red; the fourth byte is ignored.
            sum += 0.299 * pixel[2] + 0.587 * pixel[1] + 0.114 * pixel[0];
        }
    }
    return sum / 64;
}

bool OnScreenWatcher::isWhite(double luma)
{
    return luma > TestPatternSpec::whiteThreshold;
}

void OnScreenWatcher::onFrame(const GrabbedImage& image, std::optional<std::uint64_t> frameTime)
{
    {
        std::lock_guard guard(lock_);
        ++callbacks_;
    }
    // Computed outside the lock so that reading pixels never delays `arm`, `wait` or
    // `diagnostics`.
    const auto luma = centreLuma(image);
    if (!luma)
        return;
    std::optional<std::filesystem::path> dump;
    {
        std::lock_guard guard(lock_);
        // Taking the path and clearing it in one locked step lets only one frame write it; an
        // unusable frame returned above and leaves the path for the next one.
        dump = std::exchange(dumpTo_, std::nullopt);
    }
    if (dump) {
        try {
            PngImage::write(*dump, image.data, image.width, image.height, image.bytesPerRow);
        } catch (const std::exception&) {
            // The probe image only helps to read a run; the run goes on without it.
        }
    }
    const std::uint64_t t = frameTime.value_or(now_());
    const bool white = isWhite(*luma);
    std::lock_guard guard(lock_);
    ++framesSeen_;
    lastWhite_ = white;
    lastLuma_ = luma;
    // Requiring t ≥ t0 keeps a frame read before `arm` from completing the measurement, and keeps
    // the unsigned subtraction from wrapping.
    if (pending_ && pending_->wantWhite == white && t >= pending_->t0) {
        result_ = t - pending_->t0;
        // The waiter holds its own reference to the semaphore, so resetting `pending_` after the
        // release does not destroy it under the waiter.
        pending_->done->release();
        pending_.reset();
    }
}

OnScreenWatcher::Done OnScreenWatcher::arm(bool wantWhite)
{
    auto done = std::make_shared<std::binary_semaphore>(0);
    // The start time is read before taking the lock, so waiting for the lock does not count toward
    // the latency.
    const std::uint64_t t0 = now_();
    std::lock_guard guard(lock_);
    // Cleared so that an earlier measurement's latency cannot be returned for this one; a replaced
    // measurement's semaphore is never released, so its waiter times out.
    result_.reset();
    pending_ = Pending {t0, wantWhite, done};
    return done;
}

std::optional<std::uint64_t> OnScreenWatcher::wait(const Done& done, std::chrono::milliseconds timeout)
{
    // Blocks without the lock, which `onFrame` needs in order to release it.
    const bool completed = done->try_acquire_for(timeout);
    std::lock_guard guard(lock_);
    if (!completed) {
        // Dropping the pending measurement keeps a late frame from completing it after the caller
        // has given up.
        pending_.reset();
        return std::nullopt;
    }
    return result_;
}

void OnScreenWatcher::setDumpTo(std::filesystem::path path)
{
    std::lock_guard guard(lock_);
    dumpTo_ = std::move(path);
}

std::string OnScreenWatcher::diagnostics() const
{
    std::lock_guard guard(lock_);
    // The luma is rounded to a whole number, e.g. 187.6 shows as 188.
    return fmt::format("callbacks {} · complete frames {} · last luma {}", callbacks_, framesSeen_,
                       lastLuma_ ? fmt::format("{:.0f}", *lastLuma_) : "none");
}

} // namespace amb
