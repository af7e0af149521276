/*
 * Maps AgentStatus to and from a JSON object with one key per field, each named like its field.
 */
#include "AmbCore/Wire/AgentStatus.h"

namespace amb {

nlohmann::json writeJson(const AgentStatus& status)
{
    return JsonObjectOut()
        .set("uptimeSeconds", status.uptimeSeconds)
        .set("activeStreams", status.activeStreams)
        .set("screenRecordingGranted", status.screenRecordingGranted)
        .set("accessibilityGranted", status.accessibilityGranted)
        .set("rosettaInstalled", status.rosettaInstalled)
        .set("provision", status.provision)
        .take();
}

void readJson(const JsonIn& in, AgentStatus& status)
{
    // The first four keys must be present. rosettaInstalled and provision are read as empty
    // optionals when absent.
    status.uptimeSeconds = in.required<double>("uptimeSeconds");
    status.activeStreams = in.required<std::vector<std::uint32_t>>("activeStreams");
    status.screenRecordingGranted = in.required<bool>("screenRecordingGranted");
    status.accessibilityGranted = in.required<bool>("accessibilityGranted");
    status.rosettaInstalled = in.optional<bool>("rosettaInstalled");
    status.provision = in.optional<ProvisionReport>("provision");
}

} // namespace amb
