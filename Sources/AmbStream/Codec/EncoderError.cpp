/*
 * Renders an `EncoderError` as its case name; `sessionCreate` and `encode` add their status in
 * parentheses, and `sizeChanged` has no payload.
 */
#include "AmbStream/Codec/VideoEncoder.h"

#include <fmt/format.h>

namespace amb {

std::string_view EncoderError::caseName() const
{
    switch (kind_) {
    case Kind::sessionCreate: return "sessionCreate";
    case Kind::encode: return "encode";
    case Kind::sizeChanged: return "sizeChanged";
    }
    // Reached only for a `kind_` outside the three enumerators.
    return "unknown";
}

std::string EncoderError::description() const
{
    if (kind_ == Kind::sizeChanged)
        return std::string(caseName());
    return fmt::format("{}({})", caseName(), status_);
}

} // namespace amb
