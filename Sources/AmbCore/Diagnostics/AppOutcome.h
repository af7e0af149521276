#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// A crash named by its type, signal and a digest of the crashing stack, never the stack itself.
struct CrashSignature {
    std::string type;
    std::optional<std::string> signal;
    // 64 lower-case hexadecimal digits.
    std::string hash;

    // SHA-256 of the frames joined by line feeds (none after the last).
    static CrashSignature make(std::string type, std::optional<std::string> signal, const std::vector<std::string>& frames);

    bool operator==(const CrashSignature&) const = default;
};

// What was learned about how a kept app behaves.
struct AppOutcome {
    enum class Outcome {
        launches,
        noLaunch,
        windowsDraw,
        inputWorks,
        inputFails,
        crash,
        openglFail,
        needsActivation,
        worksOverall,
        brokenOverall
    };
    static constexpr std::array<Outcome, 10> allOutcomes = {
        Outcome::launches,  Outcome::noLaunch,   Outcome::windowsDraw,     Outcome::inputWorks,   Outcome::inputFails,
        Outcome::crash,     Outcome::openglFail, Outcome::needsActivation, Outcome::worksOverall, Outcome::brokenOverall};
    static constexpr std::array<std::string_view, 10> outcomeRawValues = {
        "launches", "no_launch",   "windows_draw",     "input_works",   "input_fails",
        "crash",    "opengl_fail", "needs_activation", "works_overall", "broken_overall"};
    static constexpr std::string_view rawValue(Outcome outcome) { return outcomeRawValues[static_cast<size_t>(outcome)]; }
    static constexpr std::optional<Outcome> outcomeFromRaw(std::string_view raw)
    {
        return caseNamed<Outcome>(outcomeRawValues, raw);
    }

    std::string bundleID;
    std::optional<std::string> version;
    std::optional<std::string> arch;
    Outcome outcome = Outcome::launches;
    std::optional<std::int64_t> ttfwMs;
    std::optional<CrashSignature> crash;

    bool operator==(const AppOutcome&) const = default;
};

nlohmann::json writeJson(const CrashSignature& signature);
void readJson(const JsonIn& in, CrashSignature& signature);
nlohmann::json writeJson(AppOutcome::Outcome outcome);
void readJson(const JsonIn& in, AppOutcome::Outcome& outcome);

// The outcome's keys, for the flat object of an app event.
void writeFields(const AppOutcome& outcome, JsonObjectOut& out);
nlohmann::json writeJson(const AppOutcome& outcome);
void readJson(const JsonIn& in, AppOutcome& outcome);

} // namespace amb
