#include "AmbCore/Scanner/ArchClass.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace amb {
namespace ArchClasses {

std::string_view rawValue(ArchClass value)
{
    switch (value) {
    case ArchClass::intelOnly: return "intelOnly";
    case ArchClass::universal: return "universal";
    case ArchClass::appleSilicon: return "appleSilicon";
    case ArchClass::legacy32bit: return "legacy32bit";
    case ArchClass::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<ArchClass> fromRaw(std::string_view raw)
{
    for (const ArchClass value : all)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

ArchClass classify(std::span<const MachOArch> archs)
{
    const auto any = [&](auto predicate) { return std::any_of(archs.begin(), archs.end(), predicate); };
    const bool intel = any([](const MachOArch& a) { return a.isIntel64(); });
    if (any([](const MachOArch& a) { return a.isAppleSilicon(); }))
        return intel ? ArchClass::universal : ArchClass::appleSilicon;
    if (intel)
        return ArchClass::intelOnly;
    if (any([](const MachOArch& a) { return a.isLegacy(); }))
        return ArchClass::legacy32bit;
    return ArchClass::unknown;
}

} // namespace ArchClasses

void to_json(nlohmann::json& json, ArchClass value) { json = std::string(ArchClasses::rawValue(value)); }

void from_json(const nlohmann::json& json, ArchClass& value)
{
    const auto parsed = ArchClasses::fromRaw(json.get<std::string>());
    if (!parsed)
        throw nlohmann::json::type_error::create(302, "unknown architecture class " + json.get<std::string>(), &json);
    value = *parsed;
}

} // namespace amb
