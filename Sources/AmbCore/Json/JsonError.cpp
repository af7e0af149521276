#include "AmbCore/Json/JsonError.h"

namespace amb {

std::string JsonError::description() const
{
    if (codingPath_.empty())
        return text_;
    return text_ + " (at " + codingPath_ + ")";
}

} // namespace amb
