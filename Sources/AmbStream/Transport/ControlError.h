#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Wire/ErrorInfo.h"

#include <string>

namespace amb {

// An ErrorInfo as a thrown error: the peer's `error` reply, or the channel's own "timeout", "closed" and
// "handshake". Shown as code + ": " + message.
struct ControlError : Error {
    explicit ControlError(ErrorInfo info) : info(std::move(info)) {}
    ControlError(std::string code, std::string message) : info {std::move(code), std::move(message)} {}

    ErrorInfo info;

    std::string description() const override { return info.code + ": " + info.message; }

    static ControlError closed() { return {"closed", "connection closed"}; }
};

} // namespace amb
