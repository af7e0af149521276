#include "AmbCore/Model/GuestSetupStep.h"

namespace amb {
namespace GuestSetupSteps {

std::string_view rawValue(GuestSetupStep step)
{
    switch (step) {
    case GuestSetupStep::download: return "download";
    case GuestSetupStep::install: return "install";
    case GuestSetupStep::firstStart: return "firstStart";
    case GuestSetupStep::permissions: return "permissions";
    case GuestSetupStep::done: return "done";
    }
    return "";
}

std::optional<GuestSetupStep> fromRaw(std::string_view raw)
{
    for (const auto step : all)
        if (rawValue(step) == raw)
            return step;
    return std::nullopt;
}

} // namespace GuestSetupSteps

nlohmann::json writeJson(GuestSetupStep step) { return nlohmann::json(GuestSetupSteps::rawValue(step)); }

void readJson(const JsonIn& in, GuestSetupStep& step)
{
    step = readRawString<GuestSetupStep>(in, "GuestSetupStep", GuestSetupSteps::fromRaw);
}

} // namespace amb
