/*
 * Builds the display text of a wire error: its case name, plus the values that case carries.
 */
#include "AmbCore/Wire/WireError.h"

#include <fmt/format.h>

namespace amb {

std::string_view WireError::caseName() const
{
    switch (kind_) {
    case Kind::badMagic: return "badMagic";
    case Kind::unsupportedVersion: return "unsupportedVersion";
    case Kind::unknownType: return "unknownType";
    case Kind::payloadTooLarge: return "payloadTooLarge";
    case Kind::malformedPayload: return "malformedPayload";
    case Kind::truncated: return "truncated";
    case Kind::decoderPoisoned: return "decoderPoisoned";
    }
    // Only for a Kind value outside the enum's cases.
    return "unknown";
}

std::string WireError::describe() const
{
    switch (kind_) {
    case Kind::badMagic:
    case Kind::unsupportedVersion:
    // Values print in decimal, e.g. unknownType(9); payloadTooLarge names both of its fields.
    case Kind::unknownType: return fmt::format("{}({})", caseName(), value_);
    case Kind::payloadTooLarge: return fmt::format("payloadTooLarge(type: {}, length: {})", value_, length_);
    case Kind::malformedPayload: return fmt::format("malformedPayload(\"{}\")", message_);
    case Kind::truncated:
    case Kind::decoderPoisoned: break;
    }
    // truncated and decoderPoisoned carry nothing, so they show as the bare case name.
    return std::string(caseName());
}

} // namespace amb
