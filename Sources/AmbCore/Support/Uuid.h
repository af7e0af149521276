#pragma once

#include <string>

namespace amb {

// A fresh random (version 4) UUID in its 36-character hyphenated upper-case form, from the kernel's random
// source. Throws std::system_error when no random bytes can be had.
std::string randomUuidString();

} // namespace amb
