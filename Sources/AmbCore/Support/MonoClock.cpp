#include "AmbCore/Support/MonoClock.h"

#include <time.h>

namespace amb::MonoClock {

std::uint64_t nowNs()
{
    timespec now{};
    // Cannot fail for a valid clock id and a valid pointer.
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace amb::MonoClock
