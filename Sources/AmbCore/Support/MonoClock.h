#pragma once

#include <cstdint>

namespace amb::MonoClock {

// Monotonic nanoseconds that keep counting through suspend (CLOCK_BOOTTIME); any thread, no lock.
// Readings of two machines have different zero points.
std::uint64_t nowNs();

} // namespace amb::MonoClock
