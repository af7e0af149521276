#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Scanner/MachOArch.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace amb {

// What an app's slices add up to; JSON form: the raw string.
enum class ArchClass { intelOnly, universal, appleSilicon, legacy32bit, unknown };

namespace ArchClasses {

inline constexpr std::array<ArchClass, 5> all = {ArchClass::intelOnly, ArchClass::universal, ArchClass::appleSilicon,
                                                 ArchClass::legacy32bit, ArchClass::unknown};

std::string_view rawValue(ArchClass value);
std::optional<ArchClass> fromRaw(std::string_view raw);
// The order of the slices never matters; `arm` and `other` never count.
ArchClass classify(std::span<const MachOArch> archs);

} // namespace ArchClasses

nlohmann::json writeJson(ArchClass value);
// Any string but the five raw values is a decoding error.
void readJson(const JsonIn& in, ArchClass& value);

} // namespace amb
