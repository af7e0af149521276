/*
 * Checks how BetaRecord, together with its checklist, is read leniently through
 * TolerantJson::attempt, written by writeJson, compared, and judged by diagnosticsOn. Reading goes
 * key by key: an unreadable top-level value leaves only that field unset. Within the checklist, a
 * single bad entry empties the whole field it belongs to. A root that is not an object makes the
 * attempt fail outright. goodChecklist and goodChecklistRecord hold the same content as JSON and
 * as a record, and checklistWith and goodChecklistWithout derive the damaged-input cases from that
 * pair.
 */
#include "AmbCore/Json/TolerantJson.h"
#include "AmbCore/Model/BetaRecord.h"
#include "StateSamples.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace amb {
namespace {

using nlohmann::json;
using test::instant;
using Value = BetaAnswer::Value;

// 2026-10-05T12:00:00Z
constexpr std::int64_t noon = 1791201600;

// opened names a.one twice while the record form holds it once, so reading must drop the
// duplicate.
constexpr const char* goodChecklist = R"({
    "global": {"install": {"value": "works", "at": "2026-10-05T12:00:00Z"}},
    "apps": {"a.one": {"open": {"value": "notNeeded", "at": "2026-10-05T12:00:00Z"}}},
    "opened": ["a.one", "a.two", "a.one"],
    "resumed": ["a.two"],
    "useSeconds": {"a.one": 60},
    "reportedVerdicts": {"a.one": "pass"}})";

BetaChecklistRecord goodChecklistRecord()
{
    // Matches goodChecklist field for field; the read cases compare against this, not against a
    // second copy of the JSON.
    BetaChecklistRecord checklist;
    checklist.global = {{"install", {Value::works, instant(noon)}}};
    checklist.apps = {{"a.one", {{"open", {Value::notNeeded, instant(noon)}}}}};
    checklist.opened = {"a.one", "a.two"};
    checklist.resumed = {"a.two"};
    checklist.useSeconds = {{"a.one", 60}};
    checklist.reportedVerdicts = {{"a.one", "pass"}};
    return checklist;
}

// The good checklist with one key replaced.
std::string checklistWith(const char* key, const char* value)
{
    // The other checklist keys stay valid, so the expected record differs in one field only; the
    // result is wrapped under checklist as whole record text.
    json checklist = json::parse(goodChecklist);
    checklist[key] = json::parse(value);
    return json{{"checklist", checklist}}.dump();
}

// Expects the good checklist with one field emptied.
template <class Field>
std::function<void(BetaRecord&)> goodChecklistWithout(Field BetaChecklistRecord::*field)
{
    // The pointer to member lets one helper serve every checklist field that has clear(). It
    // resets the checklist to the good record and then empties only that field.
    return [field](BetaRecord& r) {
        r.checklist = goodChecklistRecord();
        (r.checklist.*field).clear();
    };
}

struct ReadCase {
    const char* what;
    // Parsed as JSON before the attempt; what labels failures.
    std::string text;
    std::function<void(BetaRecord&)> expect; // applied to a fresh record
};

TEST(BetaRecord, ReadsKeyByKey)
{
    const std::vector<ReadCase> cases = {
        {"empty", "{}", [](BetaRecord&) {}},
        {"all top-level keys",
         R"({"noticeAcknowledgedAt": "2026-10-05T12:00:00Z", "noticeVersion": "2026-10-05",
             "leftBetaAt": "2026-10-05T12:00:01Z", "diagnosticsUnavailableFor": "not_available",
             "onboardingDoneAt": "2026-10-05T12:00:02Z", "serverDeletePending": true, "unknown": 1})",
         [](BetaRecord& r) {
             r.noticeAcknowledgedAt = instant(noon);
             r.noticeVersion = "2026-10-05";
             r.leftBetaAt = instant(noon + 1);
             r.diagnosticsUnavailableFor = "not_available";
             r.onboardingDoneAt = instant(noon + 2);
             r.serverDeletePending = true;
         }},
        {"notice version as number",
         R"({"noticeAcknowledgedAt": "2026-10-05T12:00:00Z", "noticeVersion": 20261005, "serverDeletePending": false})",
         [](BetaRecord& r) {
             r.noticeAcknowledgedAt = instant(noon);
             r.serverDeletePending = false;
         }},
        {"unreadable times", R"({"leftBetaAt": 5, "onboardingDoneAt": "2026-10-05T12:00:00.1Z"})", [](BetaRecord&) {}},
        {"checklist as text", R"({"checklist": "none", "noticeVersion": "v"})",
         [](BetaRecord& r) { r.noticeVersion = "v"; }},
        {"whole checklist, duplicates in opened kept once", json{{"checklist", json::parse(goodChecklist)}}.dump(),
         [](BetaRecord& r) { r.checklist = goodChecklistRecord(); }},
        {"global answer without time empties global only",
         checklistWith("global", R"({"a": {"value": "works", "at": "2026-10-05T12:00:00Z"}, "b": {"value": "works"}})"),
         goodChecklistWithout(&BetaChecklistRecord::global)},
        {"one unknown answer value empties apps for every app",
         checklistWith("apps", R"({"a.one": {"open": {"value": "works", "at": "2026-10-05T12:00:00Z"}},
                                   "a.two": {"open": {"value": "Works", "at": "2026-10-05T12:00:00Z"}}})"),
         goodChecklistWithout(&BetaChecklistRecord::apps)},
        {"app answers not an object", checklistWith("apps", R"({"a.one": []})"),
         goodChecklistWithout(&BetaChecklistRecord::apps)},
        {"use seconds with text", checklistWith("useSeconds", R"({"a.one": 5, "a.two": "6"})"),
         goodChecklistWithout(&BetaChecklistRecord::useSeconds)},
        {"opened with a number", checklistWith("opened", R"(["a.one", 1])"),
         goodChecklistWithout(&BetaChecklistRecord::opened)},
        {"verdicts as array", checklistWith("reportedVerdicts", R"(["pass"])"),
         goodChecklistWithout(&BetaChecklistRecord::reportedVerdicts)},
    };
    for (const auto& c : cases) {
        BetaRecord expected;
        c.expect(expected);
        const auto read = TolerantJson::attempt<BetaRecord>(json::parse(c.text));
        // An outright failure ends the test, since the record comparison would be meaningless.
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, expected) << c.what;
    }
    // A root that is an array or a string is rejected as a whole, unlike bad values inside an
    // object.
    EXPECT_FALSE(TolerantJson::attempt<BetaRecord>(json::parse("[]")));
    EXPECT_FALSE(TolerantJson::attempt<BetaRecord>(json::parse("\"beta\"")));
}

TEST(BetaRecord, FreshRecordWritesOnlyTheChecklist)
{
    // A default record writes every checklist field, even when empty, and leaves out all unset
    // optional top-level fields.
    const json expected = json::parse(R"({"checklist": {"apps": {}, "global": {}, "opened": [], "reportedVerdicts": {},
                                                         "resumed": [], "useSeconds": {}}})");
    EXPECT_EQ(writeJson(BetaRecord{}), expected);
}

TEST(BetaRecord, StoredFalseIsWrittenAndEmptyIsLeftOut)
{
    // serverDeletePending tells stored false apart from unset. False is written and reads back as
    // false; unset is omitted and reads back unset.
    BetaRecord record;
    record.serverDeletePending = false;
    EXPECT_EQ(writeJson(record)["serverDeletePending"], false);
    EXPECT_EQ(TolerantJson::attempt<BetaRecord>(writeJson(record)), record);
    record.serverDeletePending.reset();
    EXPECT_FALSE(writeJson(record).contains("serverDeletePending"));
    EXPECT_EQ(TolerantJson::attempt<BetaRecord>(writeJson(record)), record);
}

TEST(BetaRecord, EveryFieldRoundTrips)
{
    // fullState fills every field. The spot check shows an app answer stored as value text plus an
    // ISO time.
    const BetaRecord record = test::fullState().beta;
    const json written = writeJson(record);
    EXPECT_EQ(written["checklist"]["apps"]["com.example.one"]["open"],
              json::parse(R"({"value": "problem", "at": "2026-09-21T14:20:01Z"})"));
    EXPECT_EQ(TolerantJson::attempt<BetaRecord>(written), record);
}

TEST(BetaRecord, DiagnosticsOnNeedsTheCurrentNoticeAndNoLeaving)
{
    struct Case {
        std::optional<Timestamp> acknowledged;
        std::optional<std::string> version;
        std::optional<Timestamp> left;
        std::optional<std::string> unavailable;
        bool on;
    };
    // diagnosticsOn needs three things: an acknowledgement time, a noticeVersion equal to the one
    // the first case accepts, and no leftBetaAt; diagnosticsUnavailableFor does not change the
    // result. The version match is exact, so a trailing space turns it off.
    const std::vector<Case> cases = {
        {instant(noon), "2026-10-05", {}, {}, true},
        {instant(noon), "2026-10-05", {}, "not_available", true},
        {instant(noon), "2026-01-01", {}, {}, false},
        {instant(noon), "2026-10-05 ", {}, {}, false},
        {instant(noon), {}, {}, {}, false},
        {instant(noon), "2026-10-05", instant(noon), {}, false},
        {{}, "2026-10-05", {}, {}, false},
    };
    for (const auto& c : cases) {
        BetaRecord record;
        record.noticeAcknowledgedAt = c.acknowledged;
        record.noticeVersion = c.version;
        record.leftBetaAt = c.left;
        record.diagnosticsUnavailableFor = c.unavailable;
        EXPECT_EQ(record.diagnosticsOn(), c.on) << c.version.value_or("(none)");
    }
}

TEST(BetaRecord, EqualityAndAnswerValues)
{
    BetaRecord a;
    BetaRecord b;
    // Answers compare on their time as well as their value, so a one-second difference makes the
    // records unequal.
    a.checklist.global = {{"s", {Value::works, instant(noon)}}};
    b.checklist.global = {{"s", {Value::works, instant(noon + 1)}}};
    EXPECT_NE(a, b);
    // opened compares without regard to order, so lists read in either order give equal records.
    const auto inOrder = TolerantJson::attempt<BetaRecord>(json::parse(R"({"checklist": {"opened": ["x", "y"]}})"));
    const auto reversed = TolerantJson::attempt<BetaRecord>(json::parse(R"({"checklist": {"opened": ["y", "x"]}})"));
    EXPECT_EQ(inOrder, reversed);

    // rawValue and valueFromRaw round-trip for every entry of allValues; valueFromRaw is
    // case-sensitive and rejects empty text.
    for (const Value value : BetaAnswer::allValues)
        EXPECT_EQ(BetaAnswer::valueFromRaw(BetaAnswer::rawValue(value)), value);
    EXPECT_EQ(BetaAnswer::rawValue(Value::notNeeded), "notNeeded");
    EXPECT_EQ(BetaAnswer::valueFromRaw("Works"), std::nullopt);
    EXPECT_EQ(BetaAnswer::valueFromRaw(""), std::nullopt);
}

} // namespace
} // namespace amb
