/*
 * Names the five architecture classes, classifies an executable's slices into one of them, and
 * carries the class in JSON as its raw string.
 */
#include "AmbCore/Scanner/ArchClass.h"

#include <algorithm>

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
    // Reached only for a value outside the enumerators, such as an integer cast to ArchClass.
    return "unknown";
}

std::optional<ArchClass> fromRaw(std::string_view raw)
{
    // Unrecognized text gives nothing, which readRawString reports as it sees fit.
    for (const ArchClass value : all)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

ArchClass classify(std::span<const MachOArch> archs)
{
    const auto any = [&](auto predicate) { return std::any_of(archs.begin(), archs.end(), predicate); };
    const bool intel = any([](const MachOArch& a) { return a.isIntel64(); });
    // Apple silicon with an Intel 64 slice is universal, and without one it is appleSilicon. Intel
    // 64 alone is intelOnly, even beside legacy slices. Legacy counts only when neither modern
    // kind is present, and no slices at all is unknown.
    if (any([](const MachOArch& a) { return a.isAppleSilicon(); }))
        return intel ? ArchClass::universal : ArchClass::appleSilicon;
    if (intel)
        return ArchClass::intelOnly;
    if (any([](const MachOArch& a) { return a.isLegacy(); }))
        return ArchClass::legacy32bit;
    return ArchClass::unknown;
}

} // namespace ArchClasses

nlohmann::json writeJson(ArchClass value) { return std::string(ArchClasses::rawValue(value)); }

void readJson(const JsonIn& in, ArchClass& value)
{
    value = readRawString<ArchClass>(in, "ArchClass", [](std::string_view raw) { return ArchClasses::fromRaw(raw); });
}

} // namespace amb
