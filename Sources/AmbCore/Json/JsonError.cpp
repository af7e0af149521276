/*
 * Gives the message the constructor passes to `setText`; without a coding path it is just the
 * reason.
 */
#include "AmbCore/Json/JsonError.h"

namespace amb {

std::string JsonError::describe() const
{
    if (codingPath_.empty())
        return text_;
    return text_ + " (at " + codingPath_ + ")";
}

} // namespace amb
