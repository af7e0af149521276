/*
 * Defines the single error type of the wire protocol, which is created only through its static
 * factories. Each factory fills the kind and whichever of the number, length and message that case
 * uses, and leaves the rest zero or empty. The private constructor stores the described text
 * through Error's setText, so the text is fixed when the error is created.
 */
#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace amb {

// The one error of the wire protocol. Shown as its case name with its values, e.g.
// payloadTooLarge(type: 1, length: 4194305) or malformedPayload("codec 3").
class WireError : public Error {
public:
    enum class Kind { badMagic, unsupportedVersion, unknownType, payloadTooLarge, malformedPayload, truncated, decoderPoisoned };

    static WireError badMagic(std::uint32_t found) { return WireError(Kind::badMagic, found); }
    static WireError unsupportedVersion(std::uint8_t version) { return WireError(Kind::unsupportedVersion, version); }
    static WireError unknownType(std::uint8_t type) { return WireError(Kind::unknownType, type); }
    static WireError payloadTooLarge(std::uint8_t type, std::uint32_t length)
    {
        return WireError(Kind::payloadTooLarge, type, length);
    }
    static WireError malformedPayload(std::string message) { return WireError(Kind::malformedPayload, 0, 0, std::move(message)); }
    static WireError truncated() { return WireError(Kind::truncated, 0); }
    static WireError decoderPoisoned() { return WireError(Kind::decoderPoisoned, 0); }

    Kind kind() const { return kind_; }
    // badMagic: the value found; unsupportedVersion: the version byte; unknownType and payloadTooLarge: the type byte.
    std::uint32_t value() const { return value_; }
    // Only the low byte of value_ survives; for unknownType and payloadTooLarge that byte is the
    // whole type byte.
    std::uint8_t type() const { return static_cast<std::uint8_t>(value_); }
    std::uint32_t length() const { return length_; }
    const std::string& message() const { return message_; }

    std::string_view caseName() const;

    bool operator==(const WireError& other) const
    {
        // Compares every field, so two malformedPayload errors are equal only when their messages
        // match.
        return kind_ == other.kind_ && value_ == other.value_ && length_ == other.length_ && message_ == other.message_;
    }

private:
    WireError(Kind kind, std::uint32_t value, std::uint32_t length = 0, std::string message = {})
        : kind_(kind), value_(value), length_(length), message_(std::move(message))
    {
        // describe runs after the member initializers, so it sees all four fields set.
        setText(describe());
    }
    std::string describe() const;

    Kind kind_;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = 0;
    std::string message_;
};

} // namespace amb
