/*
 * Builds the text of a `PixelBufferError`: the case name with the format code in parentheses for
 * `unsupportedFormat`, and with the status for every other kind.
 */
#include "AmbStream/Codec/PixelBufferError.h"

#include <fmt/format.h>

namespace amb {

std::string_view PixelBufferError::caseName() const
{
    switch (kind_) {
    case Kind::createFailed: return "createFailed";
    case Kind::lockFailed: return "lockFailed";
    case Kind::unsupportedFormat: return "unsupportedFormat";
    }
    // Reached only for a `kind_` outside the three enumerators.
    return "unknown";
}

std::string PixelBufferError::describe() const
{
    if (kind_ == Kind::unsupportedFormat)
        return fmt::format("{}({})", caseName(), format_);
    return fmt::format("{}({})", caseName(), status_);
}

} // namespace amb
