/*
 * Writes a set-up step as its raw string and reads it back, failing for any text that is not one
 * of the five raw values.
 */
#include "AmbCore/Model/GuestSetupStep.h"

namespace amb {

nlohmann::json writeJson(GuestSetupStep step) { return nlohmann::json(GuestSetupSteps::rawValue(step)); }

void readJson(const JsonIn& in, GuestSetupStep& step)
{
    step = readRawString<GuestSetupStep>(in, "GuestSetupStep", GuestSetupSteps::fromRaw);
}

} // namespace amb
