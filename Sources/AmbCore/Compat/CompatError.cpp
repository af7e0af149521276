/*
 * Builds the text each CompatError carries, which its constructor stores through setText;
 * unsupportedSchema includes the schema found, so schema 3 reads "unsupportedSchema(3)".
 */
#include "AmbCore/Compat/CompatError.h"

#include <fmt/format.h>

namespace amb {

std::string CompatError::describe() const
{
    switch (kind_) {
    case Kind::unsupportedSchema: return fmt::format("unsupportedSchema({})", schema_);
    case Kind::tooLarge: return "tooLarge";
    case Kind::notHTTPS: return "notHTTPS";
    case Kind::badSignature: return "badSignature";
    }
    return "badSignature";
}

} // namespace amb
