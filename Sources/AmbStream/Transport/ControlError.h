#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Wire/ErrorInfo.h"

#include <exception>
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

namespace amb {

// A fresh copy of a transport error, for handing to another thread: an exception object must not be
// shared between threads that each rethrow it. Known types keep their type; others become runtime_error.
std::exception_ptr copyOfError(const std::exception_ptr& error);

} // namespace amb
