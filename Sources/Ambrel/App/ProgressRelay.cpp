/*
 * Filters worker progress under a lock and posts at most one delivery at a time to the main
 * thread, where `deliver` applies the newest value.
 */
#include "Ambrel/App/ProgressRelay.h"

#include "AmbQtCore/MainThread.h"

#include <cmath>

namespace amb {

std::shared_ptr<ProgressRelay> ProgressRelay::make(Apply apply)
{
    return std::shared_ptr<ProgressRelay>(new ProgressRelay(std::move(apply)));
}

void ProgressRelay::report(std::optional<double> fraction)
{
    // 0.427 and 0.429 both give 42, so the second report is dropped; nothing gives −1.
    const int percent = fraction ? static_cast<int>(std::floor(*fraction * 100)) : -1;
    {
        const std::lock_guard guard(lock_);
        if (closed_ || percent == sentPercent_)
            return;
        sentPercent_ = percent;
        latest_ = fraction;
        // While a delivery is queued only `latest_` moves on; the queued one reads the newest.
        if (pending_)
            return;
        pending_ = true;
    }
    MainThread::post([self = shared_from_this()] { self->deliver(); });
}

void ProgressRelay::deliver()
{
    std::optional<double> value;
    {
        const std::lock_guard guard(lock_);
        // Cleared before reading, so a report arriving after this posts a new delivery.
        pending_ = false;
        if (closed_)
            return;
        value = latest_;
    }
    apply_(value);
}

void ProgressRelay::close()
{
    const std::lock_guard guard(lock_);
    // A delivery already queued sees this and applies nothing.
    closed_ = true;
}

} // namespace amb
