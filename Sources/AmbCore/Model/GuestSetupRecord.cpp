/*
 * Writes and reads the guest set-up milestone times as a JSON object with four optional keys.
 */
#include "AmbCore/Model/GuestSetupRecord.h"

namespace amb {

nlohmann::json writeJson(const GuestSetupRecord& record)
{
    return JsonObjectOut()
        .set("firstBootAt", record.firstBootAt)
        .set("guestToolsOfferedAt", record.guestToolsOfferedAt)
        .set("agentFirstHelloAt", record.agentFirstHelloAt)
        .set("completedAt", record.completedAt)
        .take();
}

void readJson(const JsonIn& in, GuestSetupRecord& record)
{
    // Fields are assigned one by one without a reset, so if a later key fails, the fields before
    // it already hold the new values.
    record.firstBootAt = in.optional<Timestamp>("firstBootAt");
    record.guestToolsOfferedAt = in.optional<Timestamp>("guestToolsOfferedAt");
    record.agentFirstHelloAt = in.optional<Timestamp>("agentFirstHelloAt");
    record.completedAt = in.optional<Timestamp>("completedAt");
}

} // namespace amb
