/*
 * Declares the error for a window capture that could not start. It is built only through three
 * factories, which fill the window number or the reason as the kind needs. Its text is set once,
 * at construction.
 */
#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace amb {

// Why a window capture could not start.
class CaptureError : public Error {
public:
    enum class Kind { windowNotFound, startFailed, permissionDenied };

    static CaptureError windowNotFound(std::uint32_t windowID) { return {Kind::windowNotFound, windowID, {}}; }
    static CaptureError startFailed(std::string reason) { return {Kind::startFailed, 0, std::move(reason)}; }
    static CaptureError permissionDenied() { return {Kind::permissionDenied, 0, {}}; }

    Kind kind() const { return kind_; }
    std::uint32_t windowID() const { return windowID_; }
    const std::string& reason() const { return reason_; }

private:
    // Private, so every error comes from a factory. Fields a kind does not use stay 0 or empty:
    // windowID() is 0 for startFailed.
    CaptureError(Kind kind, std::uint32_t windowID, std::string reason)
        : kind_(kind), windowID_(windowID), reason_(std::move(reason))
    {
        setText(describe());
    }
    std::string describe() const;
    Kind kind_;
    std::uint32_t windowID_;
    std::string reason_;
};

} // namespace amb
