/*
 * Declares the error of the pixel-buffer helpers as a kind plus a status or a format code. Only
 * the static factories can build one, because the constructor is private. The constructor fixes
 * the `Error` text from `describe` at once.
 */
#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace amb {

// Failures of the pixel-buffer helpers; shown as the case name and its payload, e.g. "lockFailed(-1)".
class PixelBufferError : public Error {
public:
    enum class Kind { createFailed, lockFailed, unsupportedFormat };

    // The field a kind does not use is stored as 0.
    static PixelBufferError createFailed(std::int32_t status) { return {Kind::createFailed, status, 0}; }
    // -1 when the buffer has no base address.
    static PixelBufferError lockFailed(std::int32_t status) { return {Kind::lockFailed, status, 0}; }
    static PixelBufferError unsupportedFormat(std::uint32_t fourCC) { return {Kind::unsupportedFormat, 0, fourCC}; }

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    std::uint32_t format() const { return format_; }

    std::string_view caseName() const;

    // All three fields take part, including the zero in the unused one.
    bool operator==(const PixelBufferError& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && format_ == other.format_;
    }

private:
    PixelBufferError(Kind kind, std::int32_t status, std::uint32_t format) : kind_(kind), status_(status), format_(format)
    {
        // The text is set on construction, so it never changes afterwards.
        setText(describe());
    }
    std::string describe() const;

    Kind kind_;
    std::int32_t status_;
    std::uint32_t format_;
};

} // namespace amb
