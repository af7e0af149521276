#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <string_view>

namespace amb::test {

// "41 6D 62 50" → bytes; spaces are ignored.
Bytes hex(std::string_view text);

} // namespace amb::test
