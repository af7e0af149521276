#pragma once

#include "AmbCore/Model/PersistedState.h"

#include <chrono>

namespace amb::test {

// A whole-second instant, `seconds` after 1970.
inline Timestamp instant(std::int64_t seconds) { return Timestamp(std::chrono::seconds(seconds)); }

// A state with every field away from its default, every optional present and dates in whole seconds.
PersistedState fullState();

} // namespace amb::test
