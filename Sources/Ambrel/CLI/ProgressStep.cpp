/*
 * Turns raw progress into whole percents and prints each multiple of 5 at most once, in increasing
 * order, from any thread.
 */
#include "Ambrel/CLI/ProgressStep.h"

#include <fmt/format.h>

namespace amb {

ProgressStep::ProgressStep(std::string label, Say say) : label_(std::move(label)), say_(std::move(say)) {}

int ProgressStep::downloadPercent(std::int64_t received, std::int64_t total)
{
    if (total < 1)
        return -1;
    // Truncates: 999 of 1000 bytes gives 99, and 512 of 1024 gives 50.
    return static_cast<int>(double(received) * 100.0 / double(total));
}

int ProgressStep::installPercent(double fraction)
{
    return static_cast<int>(fraction * 100.0);
}

void ProgressStep::report(int percent)
{
    {
        const std::lock_guard guard(lock_);
        // For example, 47 is dropped as not a multiple of 5, and 50 arriving after 55 is dropped
        // as not newer.
        if (percent < 0 || percent % 5 != 0 || percent <= last_)
            return;
        last_ = percent;
    }
    // Printed outside the lock, so a slow `say_` does not hold up other reporting threads.
    say_(fmt::format("{}: {}%", label_, percent));
}

} // namespace amb
