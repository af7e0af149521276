/*
 * Writes a beta checklist record as JSON with all six keys and reads it back key by key, leaving a
 * key that fails to read empty. Per-app answers are nested maps, from bundle id to step id to
 * answer, and share one answer-map reader with the global answers.
 */
#include "AmbCore/Model/BetaChecklistRecord.h"

#include "AmbCore/Json/TolerantJson.h"

namespace amb {
namespace {

// Used both for the top-level global answers and for each app's value inside "apps".
BetaChecklistRecord::Answers readAnswers(const JsonIn& in) { return TolerantJson::mapOf<BetaAnswer>(in); }

} // namespace

nlohmann::json writeJson(const BetaChecklistRecord& record)
{
    using namespace TolerantJson;
    // Starts as an object, so a record with no apps writes "apps": {} instead of the null a
    // default-constructed json would give.
    nlohmann::json apps = nlohmann::json::object();
    for (const auto& [bundleID, answers] : record.apps)
        apps[bundleID] = writeMap(answers);
    return JsonObjectOut()
        .set("global", writeMap(record.global))
        .set("apps", std::move(apps))
        .set("opened", writeSet(record.opened))
        .set("resumed", writeSet(record.resumed))
        .set("useSeconds", writeMap(record.useSeconds))
        .set("reportedVerdicts", writeMap(record.reportedVerdicts))
        .take();
}

void readJson(const JsonIn& in, BetaChecklistRecord& record)
{
    using namespace TolerantJson;
    in.object();
    // Cleared first so that missing or unreadable keys end empty rather than keeping the record's
    // earlier contents.
    record = {};
    readKey(in, "global", record.global, readAnswers);
    // Nested reader: mapWith reads the outer bundle-id map and hands each value to readAnswers.
    readKey(in, "apps", record.apps, [](const JsonIn& value) { return mapWith(value, readAnswers); });
    readKey(in, "opened", record.opened, stringSet);
    readKey(in, "resumed", record.resumed, stringSet);
    readKey(in, "useSeconds", record.useSeconds, mapOf<std::int64_t>);
    readKey(in, "reportedVerdicts", record.reportedVerdicts, mapOf<std::string>);
}

} // namespace amb
