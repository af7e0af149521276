/*
 * Defines the five set-up steps, their raw strings and the conversions between the two, which the
 * step's JSON writer and reader use. Conversion works by position: an enumerator's underlying
 * value indexes rawValues, and fromRaw searches the same array.
 */
#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <optional>
#include <string_view>

namespace amb {

// The step the guest set-up is in.
enum class GuestSetupStep { download, install, firstStart, permissions, done };

namespace GuestSetupSteps {

// In declaration order, so iterating it visits the steps as the enum lists them.
inline constexpr std::array<GuestSetupStep, 5> all = {GuestSetupStep::download, GuestSetupStep::install,
                                                      GuestSetupStep::firstStart, GuestSetupStep::permissions,
                                                      GuestSetupStep::done};

// Indexed by the enumerator's value, so its order must match the enum: permissions is 3 and
// rawValues[3] is "permissions".
inline constexpr std::array<std::string_view, 5> rawValues = {"download", "install", "firstStart", "permissions",
                                                              "done"};

constexpr std::string_view rawValue(GuestSetupStep step) { return rawValues[static_cast<size_t>(step)]; }
// Exact, case-sensitive match of a raw value.
constexpr std::optional<GuestSetupStep> fromRaw(std::string_view raw) { return caseNamed<GuestSetupStep>(rawValues, raw); }

} // namespace GuestSetupSteps

nlohmann::json writeJson(GuestSetupStep step);
void readJson(const JsonIn& in, GuestSetupStep& step);

} // namespace amb
