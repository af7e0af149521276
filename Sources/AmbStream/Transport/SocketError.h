#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace amb {

// The error of every socket operation: what failed and the system's error number.
struct SocketError : Error {
    SocketError(std::string op, int32_t code) : op(std::move(op)), code(code) { setText(describe()); }

    // Fixed, like the text made of them.
    const std::string op;
    const int32_t code;

    // op + " failed: " + the system's message for code + " (" + code + ")".
    std::string describe() const;
    bool operator==(const SocketError& other) const { return op == other.op && code == other.code; }
};

} // namespace amb
