/*
 * Decides whether diagnostics are on and converts the beta record to and from JSON. Reading is
 * tolerant key by key, and the checklist is read through its own reader.
 */
#include "AmbCore/Model/BetaRecord.h"

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"
#include "AmbCore/Json/TolerantJson.h"

namespace amb {

bool BetaRecord::diagnosticsOn() const
{
    // All three must hold: an acknowledgement time exists, the acknowledged version equals the
    // current DiagnosticsSchema::noticeVersion, and no leave time is set. An acknowledgement
    // stored for a different notice version therefore leaves diagnostics off.
    return noticeAcknowledgedAt && noticeVersion == DiagnosticsSchema::noticeVersion && !leftBetaAt;
}

nlohmann::json writeJson(const BetaRecord& record)
{
    return JsonObjectOut()
        .set("noticeAcknowledgedAt", record.noticeAcknowledgedAt)
        .set("noticeVersion", record.noticeVersion)
        .set("leftBetaAt", record.leftBetaAt)
        .set("diagnosticsUnavailableFor", record.diagnosticsUnavailableFor)
        .set("onboardingDoneAt", record.onboardingDoneAt)
        .set("checklist", writeJson(record.checklist))
        .set("serverDeletePending", record.serverDeletePending)
        .take();
}

void readJson(const JsonIn& in, BetaRecord& record)
{
    using TolerantJson::readKey;
    in.object();
    // Cleared first, so missing keys give absent optionals and an empty checklist.
    record = {};
    readKey(in, "noticeAcknowledgedAt", record.noticeAcknowledgedAt);
    readKey(in, "noticeVersion", record.noticeVersion);
    readKey(in, "leftBetaAt", record.leftBetaAt);
    readKey(in, "diagnosticsUnavailableFor", record.diagnosticsUnavailableFor);
    readKey(in, "onboardingDoneAt", record.onboardingDoneAt);
    // Uses BetaChecklistRecord's readJson; when that fails, for example on a non-object value, the
    // checklist stays empty.
    readKey(in, "checklist", record.checklist);
    readKey(in, "serverDeletePending", record.serverDeletePending);
}

} // namespace amb
