#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Wire/ErrorInfo.h"

#include <exception>
#include <string>

namespace amb {

// An ErrorInfo as a thrown error: the peer's `error` reply, or the channel's own "timeout", "closed" and
// "handshake". Shown as code + ": " + message.
struct ControlError : Error {
    explicit ControlError(ErrorInfo info) : info(std::move(info)) { setText(this->info.code + ": " + this->info.message); }
    ControlError(std::string code, std::string message) : ControlError(ErrorInfo {std::move(code), std::move(message)}) {}

    // Fixed, like the text made of it.
    const ErrorInfo info;

    static ControlError closed() { return {"closed", "connection closed"}; }
};

} // namespace amb
