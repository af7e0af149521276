/*
 * A record of one setup step, whose two enums map to snake-case strings by position. `rawValue`
 * indexes the raw-value array with the enumerator's numeric value. `stepFromRaw` and
 * `statusFromRaw` look a string up by name through `caseNamed`. This only works while each array
 * lists its names in the enum's declaration order and has one entry per enumerator.
 */
#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// How one step of preparing the virtual Mac went.
struct SetupStep {
    enum class Step { download, install, firstBoot, guestTools, rosetta, agent, permissions, ready };
    enum class Status { ok, fail, skipped };

    // These arrays follow the enum order. Adding a `Step` means extending `allSteps` and
    // `stepRawValues` together and raising both sizes.
    static constexpr std::array<Step, 8> allSteps = {Step::download, Step::install, Step::firstBoot,   Step::guestTools,
                                                     Step::rosetta,  Step::agent,   Step::permissions, Step::ready};
    static constexpr std::array<std::string_view, 8> stepRawValues = {
        "download", "install", "first_boot", "guest_tools", "rosetta", "agent", "permissions", "ready"};
    static constexpr std::array<Status, 3> allStatuses = {Status::ok, Status::fail, Status::skipped};
    static constexpr std::array<std::string_view, 3> statusRawValues = {"ok", "fail", "skipped"};

    // The enumerator's value is the index, e.g. `Step::firstBoot` is 2 and gives "first_boot". The
    // argument must be one of the declared enumerators.
    static constexpr std::string_view rawValue(Step step) { return stepRawValues[static_cast<size_t>(step)]; }
    static constexpr std::string_view rawValue(Status status) { return statusRawValues[static_cast<size_t>(status)]; }
    static constexpr std::optional<Step> stepFromRaw(std::string_view raw) { return caseNamed<Step>(stepRawValues, raw); }
    static constexpr std::optional<Status> statusFromRaw(std::string_view raw)
    {
        return caseNamed<Status>(statusRawValues, raw);
    }

    // A default-built step is a successful download with no duration and no failure code.
    Step step = Step::download;
    Status status = Status::ok;
    std::optional<std::int64_t> durationS;
    // A short failure code such as "download_failed".
    std::optional<std::string> failure;

    bool operator==(const SetupStep&) const = default;
};

nlohmann::json writeJson(SetupStep::Step step);
void readJson(const JsonIn& in, SetupStep::Step& step);
nlohmann::json writeJson(SetupStep::Status status);
void readJson(const JsonIn& in, SetupStep::Status& status);

void writeFields(const SetupStep& step, JsonObjectOut& out);
nlohmann::json writeJson(const SetupStep& step);
void readJson(const JsonIn& in, SetupStep& step);

} // namespace amb
