/*
 * Sums the plan's sizes for display: the virtual Mac items alone, and every item.
 */
#include "Ambrel/App/UninstallPlan.h"

namespace amb {

std::uint64_t UninstallPlan::vmBytes() const
{
    std::uint64_t sum = 0;
    for (const auto& item : items)
        if (item.kind == Item::Kind::vm)
            sum += item.bytes;
    return sum;
}

std::uint64_t UninstallPlan::totalBytes() const
{
    std::uint64_t sum = 0;
    for (const auto& item : items)
        sum += item.bytes;
    return sum;
}

} // namespace amb
