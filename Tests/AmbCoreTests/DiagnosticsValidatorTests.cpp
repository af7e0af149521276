/*
 * Checks the diagnostics validator against its built-in schema by running real encoded events,
 * batches and reports through it and comparing the first reported problem text. Each table case
 * starts from a sample encoded by DiagnosticsJson, edits one field in the parsed JSON and expects
 * either a problem description or an empty string for a valid document. The helpers share a fixed
 * `now`, so every time-window check is measured from the same moment. Later tests call the rule,
 * cleaning and range entry points directly, so the behaviour of each can be pinned down apart from
 * the others.
 */
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsSchemaFile.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "DiagnosticsSamples.h"

#include <gtest/gtest.h>

#include <functional>

namespace amb {
namespace {

using nlohmann::json;
using Problem = DiagnosticsValidator::Problem;
// Every validator call in this file measures time windows from this one instant, so the batch
// boundaries below are exact offsets from it.
constexpr std::int64_t now = test::diagnosticsNoon;

// Runs `check` and returns the description of the first Problem it throws, or an empty string when
// it returns normally; any other exception type is not caught here.
template <class Check>
std::string problemOf(Check check)
{
    try {
        check();
    } catch (const Problem& problem) {
        return problem.description();
    }
    return "";
}

// Round-trips the event through the compact encoder, so the edits below act on the exact JSON the
// app would send.
json eventJson(const DiagnosticEvent& event) { return json::parse(*DiagnosticsJson::encodeCompact(event)); }

std::string eventProblem(const json& event)
{
    return problemOf([&] { DiagnosticsValidator::event(&event, now, "event"); });
}

// Passes the events by value and moves them into the sample batch, so callers can hand over a
// temporary vector.
json batchJson(std::vector<DiagnosticEvent> events)
{
    return json::parse(*DiagnosticsJson::encodeCompact(test::sampleBatch(std::move(events))));
}

std::string batchProblem(const json& batch)
{
    // Validates the dumped text rather than the parsed value, so every batch case also passes the
    // body size and parse checks first.
    return problemOf([&] { DiagnosticsValidator::validateBatch(batch.dump(), now); });
}

json reportJson(std::string text)
{
    // Smallest report the schema accepts; tests vary only `text` and add keys on top of it.
    return json{{"app", {{"build", "2026.10.5"}, {"version", "1.0"}}}, {"category", "app"}, {"text", std::move(text)}};
}

std::string reportProblem(const json& report)
{
    return problemOf([&] { DiagnosticsValidator::validateReport(report.dump(), now); });
}

// One table row: `edit` changes a fresh copy of the sample, and an empty `problem` means the
// edited document must pass.
struct EditCase {
    const char* name;
    std::function<void(json&)> edit;
    const char* problem;
};

TEST(BuiltInSchema, AppEvents)
{
    // The bundle id below is 4 + 60 + 1 + 60 + 1 + 30 = 156 characters, one over the limit, so the
    // length check fires before the pattern. A 41-character version fails its pattern instead, so
    // that limit lives in the pattern. The `at` bound 4102444800 is accepted while one second more
    // is not, and 1.5 gets the same range message because the value must be an integer.
    const std::vector<EditCase> cases = {
        {"full event", [](json&) {}, ""},
        {"no version", [](json& e) { e.erase("version"); }, ""},
        {"i386", [](json& e) { e["arch"] = "i386"; }, "event.arch: unknown value"},
        {"one-label bundle id", [](json& e) { e["bundleId"] = "Safari"; }, "event.bundleId: outside its pattern"},
        {"bundle id of 156", [](json& e) { e["bundleId"] = "com." + std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(30, 'c'); },
         "event.bundleId: longer than 155"},
        {"version with build", [](json& e) { e["version"] = "12.3 (4567)"; }, ""},
        {"beta version", [](json& e) { e["version"] = "1.0b2"; }, ""},
        {"version of 41", [](json& e) { e["version"] = std::string(41, '1'); }, "event.version: outside its pattern"},
        {"ttfw too long", [](json& e) { e["ttfwMs"] = 600001; }, "event.ttfwMs: not an integer in 0…600000"},
        {"unknown outcome", [](json& e) { e["outcome"] = "works"; }, "event.outcome: unknown value"},
        {"upper-case hash", [](json& e) { e["crash"]["hash"] = std::string(64, 'A'); }, "event.crash.hash: outside its pattern"},
        {"crash without type", [](json& e) { e["crash"].erase("type"); }, "event.crash.type: missing"},
        {"short signal", [](json& e) { e["crash"]["signal"] = "SIG"; }, "event.crash.signal: outside its pattern"},
        {"extra key", [](json& e) { e["path"] = "x"; }, "event.path: not allowed"},
        {"year 2100 is the last moment", [](json& e) { e["at"] = 4'102'444'801; }, "event.at: not an integer in 0…4102444800"},
        {"fractional time", [](json& e) { e["at"] = 1.5; }, "event.at: not an integer in 0…4102444800"},
    };
    for (const auto& c : cases) {
        // A new sample for every case, so one edit never leaks into the next row.
        json event = eventJson(test::fullAppEvent());
        c.edit(event);
        EXPECT_EQ(eventProblem(event), c.problem) << c.name;
    }
    // An event with only a bundle id filled in must pass too, so every other app field is
    // optional.
    EXPECT_EQ(eventProblem(eventJson(test::appEvent("com.example.app"))), "");
}

TEST(BuiltInSchema, SessionEvents)
{
    // ramGB 3 sits one below the minimum of 4, and fps 240.5 is just above 240.0. sleepWake has a
    // rule across fields: `ok` may equal `attempts` but not exceed it. durationS 2,592,001 is one
    // second past 30 days (30 × 86,400).
    const std::vector<EditCase> cases = {
        {"full event", [](json&) {}, ""},
        {"empty stream", [](json& e) { e["stream"] = json::object(); }, ""},
        {"no ramGB", [](json& e) { e["mac"].erase("ramGB"); }, "event.mac.ramGB: missing"},
        {"ramGB 3", [](json& e) { e["mac"]["ramGB"] = 3; }, "event.mac.ramGB: not an integer in 4…2048"},
        {"fps 240.5", [](json& e) { e["stream"]["fpsMedian"] = 240.5; }, "event.stream.fpsMedian: not a number in 0.0…240.0"},
        {"host with build", [](json& e) { e["host"] = {{"os", "26.1"}, {"build", "25B78"}}; }, ""},
        {"three-part os", [](json& e) { e["host"] = {{"os", "26.1.10"}}; }, ""},
        {"one-digit major", [](json& e) { e["host"] = {{"os", "9.1"}}; }, "event.host.os: outside its pattern"},
        {"three-digit patch", [](json& e) { e["host"] = {{"os", "26.1.100"}}; }, "event.host.os: outside its pattern"},
        {"model with a blank", [](json& e) { e["mac"]["model"] = "MacBook Pro"; }, "event.mac.model: outside its pattern"},
        {"virtual chip", [](json& e) { e["mac"]["chip"] = "Apple M2 Max (Virtual)"; }, ""},
        {"Intel chip", [](json& e) { e["mac"]["chip"] = "Intel Core i9"; }, "event.mac.chip: outside its pattern"},
        {"21 errors", [](json& e) { e["errors"] = std::vector<std::string>(21, "x"); }, "event.errors: more than 20 items"},
        {"bad error code", [](json& e) { e["errors"][1] = "Timeout"; }, "event.errors[1]: outside its pattern"},
        {"no guest needed", [](json& e) { e.erase("guest"); }, ""},
        {"sleepWake without ok", [](json& e) { e["sleepWake"].erase("ok"); }, "event.sleepWake.ok: missing"},
        {"more ok than attempts", [](json& e) { e["sleepWake"] = {{"attempts", 2}, {"ok", 3}}; }, "event.sleepWake.ok: more than attempts"},
        {"as many ok as attempts", [](json& e) { e["sleepWake"] = {{"attempts", 3}, {"ok", 3}}; }, ""},
        {"agent protocol", [](json& e) { e["agentProto"] = 1001; }, "event.agentProto: not an integer in 0…1000"},
        {"30 days", [](json& e) { e["durationS"] = 2'592'001; }, "event.durationS: not an integer in 0…2592000"},
    };
    for (const auto& c : cases) {
        json event = eventJson(test::fullSessionEvent());
        c.edit(event);
        EXPECT_EQ(eventProblem(event), c.problem) << c.name;
    }
}

TEST(BuiltInSchema, SetupEventsAndUnknownKinds)
{
    // A removed `type` and a changed one both give "event.type: unknown", so the kind is chosen
    // from `type` before any field is checked.
    const std::vector<EditCase> cases = {
        {"minimal", [](json&) {}, ""},
        {"failure code", [](json& e) { e["failure"] = "download_failed"; }, ""},
        {"failure text", [](json& e) { e["failure"] = "disk full"; }, "event.failure: outside its pattern"},
        {"step case name", [](json& e) { e["step"] = "firstBoot"; }, "event.step: unknown value"},
        {"status", [](json& e) { e["status"] = "done"; }, "event.status: unknown value"},
        {"unknown type", [](json& e) { e["type"] = "crash"; }, "event.type: unknown"},
        {"no type", [](json& e) { e.erase("type"); }, "event.type: unknown"},
    };
    for (const auto& c : cases) {
        json event = eventJson(test::setupEvent());
        c.edit(event);
        EXPECT_EQ(eventProblem(event), c.problem) << c.name;
    }
    // A value that is not even an object is reported the same way as an unknown kind.
    EXPECT_EQ(eventProblem(json("text")), "event.type: unknown");
}

TEST(DiagnosticsValidatorBatch, SizeFormAndRules)
{
    // Builds `count` copies of the same setup event; the sizes test both item limits, 1 and 200.
    const auto few = [](int count) { return std::vector<DiagnosticEvent>(static_cast<size_t>(count), test::setupEvent()); };
    EXPECT_EQ(batchProblem(batchJson(few(3))), "");
    EXPECT_EQ(batchProblem(batchJson(few(201))), "events: more than 200 items");
    EXPECT_EQ(batchProblem(batchJson({})), "events: fewer than 1 items");

    // The window is inclusive at both ends: 300 s ahead of `now` passes and 301 s fails.
    // 34,560,000 s (400 days) back passes and one second more fails. The index in the message
    // points at the event that broke the window.
    std::vector<DiagnosticEvent> late = {test::setupEvent(), test::setupEvent(), test::setupEvent(now + 301)};
    EXPECT_EQ(batchProblem(batchJson(late)), "events[2].at: out of range");
    late[2] = test::setupEvent(now + 300);
    late[0] = test::setupEvent(now - 34'560'000);
    EXPECT_EQ(batchProblem(batchJson(late)), "");
    late[0] = test::setupEvent(now - 34'560'001);
    EXPECT_EQ(batchProblem(batchJson(late)), "events[0].at: out of range");

    // Each case starts from a two-event batch so that `events[1]` exists. A schema of 1.0 passes,
    // so that check compares numbers, not JSON integer types.
    const std::vector<EditCase> cases = {
        {"missing consent", [](json& b) { b.erase("consent"); }, "consent: missing"},
        {"consent refused", [](json& b) { b["consent"]["diagnostics"] = false; }, "consent.diagnostics: must be true"},
        {"consent version", [](json& b) { b["consent"]["version"] = "5 Oct 2026"; }, "consent.version: outside its pattern"},
        {"schema 2", [](json& b) { b["schema"] = 2; }, "schema: must be 1"},
        {"schema 1.0 counts as 1", [](json& b) { b["schema"] = 1.0; }, ""},
        {"short batch id", [](json& b) { b["batch"] = "abc"; }, "batch: outside its pattern"},
        {"app build", [](json& b) { b["app"]["build"] = "42"; }, "app.build: outside its pattern"},
        {"bad event", [](json& b) { b["events"][1]["step"] = "x"; }, "events[1].step: unknown value"},
        {"extra key", [](json& b) { b["zz"] = 1; }, "zz: not allowed"},
    };
    for (const auto& c : cases) {
        json batch = batchJson(few(2));
        c.edit(batch);
        EXPECT_EQ(batchProblem(batch), c.problem) << c.name;
    }
}

TEST(DiagnosticsValidatorBatch, RefusesOversizeAndNonObjectsBeforeTheSchema)
{
    // 65,537 bytes is one over 64 KiB, and the body is refused on size alone before any parsing.
    const auto over = problemOf([&] { DiagnosticsValidator::validateBatch(std::string(65537, ' '), now); });
    EXPECT_EQ(over, "body: larger than 64 KiB");
    // Exactly 64 KiB goes on to parsing.
    EXPECT_EQ(problemOf([&] { DiagnosticsValidator::validateBatch(std::string(65536, ' '), now); }), "body: not a JSON object");
    // Empty text, an array, a string, an unfinished object and an object followed by more content
    // are all refused with the same message.
    for (const char* text : {"[]", "", "{", "\"x\"", "{} {}"})
        EXPECT_EQ(problemOf([&] { DiagnosticsValidator::validateBatch(text, now); }), "body: not a JSON object") << text;
}

TEST(DiagnosticsValidatorRules, ApplyToDirectCalls)
{
    // Calls the extra rules directly on one event, apart from the schema, with "e" as the path
    // prefix.
    const auto rule = [](const json& event) {
        return problemOf([&] { DiagnosticsValidator::rule(&event, now, "e"); });
    };
    // `at` must be an integer; 1.5, a string and a non-object all fail with the same message.
    EXPECT_EQ(rule(json{{"at", 1.5}}), "e.at: missing or not an integer");
    EXPECT_EQ(rule(json{{"at", "1"}}), "e.at: missing or not an integer");
    EXPECT_EQ(rule(json::array()), "e.at: missing or not an integer");
    EXPECT_EQ(rule(json{{"at", now}, {"sleepWake", {{"attempts", 2}, {"ok", 3}}}}), "e.sleepWake.ok: more than attempts");
    // When `attempts` is not an integer the sleepWake comparison is skipped instead of failing;
    // type errors are left to the schema.
    EXPECT_EQ(rule(json{{"at", now}, {"sleepWake", {{"attempts", "2"}, {"ok", 3}}}}), "");
    // A double that holds a whole value counts as an integer.
    EXPECT_EQ(rule(json{{"at", static_cast<double>(now)}}), "");
    const json notAList = "x";
    // `rules` returns without a problem for a non-array or a null pointer, leaving shape checks to
    // the schema.
    EXPECT_EQ(problemOf([&] { DiagnosticsValidator::rules(&notAList, now, "events"); }), "");
    EXPECT_EQ(problemOf([&] { DiagnosticsValidator::rules(nullptr, now, "events"); }), "");
}

TEST(DiagnosticsValidatorReport, SchemaTextAndAttachedEvents)
{
    // Text is checked twice. The schema limits the raw length to 1–20,000, and after cleaning it
    // must hold 1–5,000 characters. "   \n" and 5,001 x's pass the schema but fail after cleaning.
    // An empty string fails the schema first. "a" plus 6,000 control bytes stays under 20,000 raw
    // and cleans down to "a".
    EXPECT_EQ(reportProblem(reportJson("It hangs")), "");
    EXPECT_EQ(reportProblem(reportJson("   \n")), "text: must be 1–5000 characters after cleaning");
    EXPECT_EQ(reportProblem(reportJson("")), "text: shorter than 1");
    EXPECT_EQ(reportProblem(reportJson(std::string(20001, 'x'))), "text: longer than 20000");
    EXPECT_EQ(reportProblem(reportJson(std::string(5001, 'x'))), "text: must be 1–5000 characters after cleaning");
    EXPECT_EQ(reportProblem(reportJson("a" + std::string(6000, '\x01'))), "");

    json report = reportJson("x");
    report["category"] = "bug";
    EXPECT_EQ(reportProblem(report), "category: unknown value");
    report = reportJson("x");
    // A lower-case id passes, while an upper-case id whose third group also differs fails the
    // pattern.
    report["id"] = "6f9619ff-8b86-4011-b42d-00cf4fc964ff";
    EXPECT_EQ(reportProblem(report), "");
    report["id"] = "6F9619FF-8B86-1011-B42D-00CF4FC964FF";
    EXPECT_EQ(reportProblem(report), "id: outside its pattern");

    report = reportJson("x");
    // Attached events use the same time window as a batch: 40,000,000 s back is past the 400-day
    // limit, and problems get the "diagnostics." prefix.
    report["diagnostics"] = {{"schema", 1}, {"events", json::array({eventJson(test::setupEvent(now - 40'000'000))})}};
    EXPECT_EQ(reportProblem(report), "diagnostics.events[0].at: out of range");
    report["diagnostics"]["events"] = json::array();
    EXPECT_EQ(reportProblem(report), "diagnostics.events: fewer than 1 items");
    EXPECT_EQ(problemOf([] { DiagnosticsValidator::validateReport("[]", now); }), "body: not a JSON object");

    // The direct call adds the same prefix, and 400 s ahead exceeds the 300 s allowance.
    const json diagnostics = {{"schema", 1}, {"events", json::array({eventJson(test::setupEvent(now + 400))})}};
    EXPECT_EQ(problemOf([&] { DiagnosticsValidator::validateReportDiagnostics(&diagnostics, now); }),
              "diagnostics.events[0].at: out of range");
    const json app = {{"version", "1.0"}};
    // `appPart` can be checked alone, and a missing build is reported under "app.".
    EXPECT_EQ(problemOf([&] { DiagnosticsValidator::appPart(&app); }), "app.build: missing");
}

TEST(DiagnosticsValidatorReport, CleaningKeepsTabsAndLineFeedsOnly)
{
    struct Case {
        const char* name;
        std::string text;
        std::string cleaned;
    };
    // Cleaning turns CR LF into LF, keeps tabs, removes every bidi control listed and keeps
    // accents and emoji. It trims white space at both ends, including the no-break space and
    // paragraph separator. NUL, DEL and U+0085 are removed. The explicit length of 8 keeps the
    // embedded NUL bytes that a plain C string would cut off at.
    const std::vector<Case> cases = {
        {"CR LF", "x\r\ny", "x\ny"},
        {"tab kept", "a\tb", "a\tb"},
        {"override removed", "ab\u202Ecd", "abcd"},
        {"all bidi marks", "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069ok", "ok"},
        {"emoji and accent kept", "caf\u00E9 \U0001F600", "caf\u00E9 \U0001F600"},
        {"ends trimmed", " \u00A0\n\tword\u2029 \n", "word"},
        {"other controls", std::string("a\x00" "b\x7F" "c\u0085", 8), "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticsValidator::cleanReportText(c.text), c.cleaned) << c.name;
}

TEST(DiagnosticsValidatorRanges, ComeFromTheSchema)
{
    using R = SchemaNode::IntRange;
    // These accessors must return the same bounds that the table cases hit: ttfw 600,000, ramGB
    // 4–2048, agentProto 1000 and durationS 2,592,000.
    EXPECT_EQ(DiagnosticsValidator::ttfwRange(), (R{0, 600'000}));
    EXPECT_EQ(DiagnosticsValidator::fpsRange(), (SchemaNode::NumberRange{0.0, 240.0}));
    EXPECT_EQ(DiagnosticsValidator::latencyRange(), (R{0, 60'000}));
    EXPECT_EQ(DiagnosticsValidator::ramRange(), (R{4, 2048}));
    EXPECT_EQ(DiagnosticsValidator::agentProtoRange(), (R{0, 1000}));
    EXPECT_EQ(DiagnosticsValidator::memoryRange(), (R{0, 1'048'576}));
    EXPECT_EQ(DiagnosticsValidator::durationRange(), (R{0, 2'592'000}));
    EXPECT_EQ(DiagnosticsValidator::sleepWakeRange(), (R{0, 10'000}));
}

} // namespace
} // namespace amb
