/*
 * Tests check how diagnostics records become JSON and come back: upload batches, single events of
 * each kind, crash signatures, problem reports and the table of report topics. Most tests encode
 * through DiagnosticsJson::encodeCompact and decode through the strict JSON decoder. Tests in the
 * first group compare exact text or sorted key lists. The rest feed broken documents and expect
 * JsonError. The fixtures in DiagnosticsSamples give every test the same events, app part and
 * batch ID, so expected texts can be written out in full.
 */
#include "AmbCore/Diagnostics/DiagnosticsBatch.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/ProblemReport.h"
#include "AmbCore/Json/StrictJson.h"
#include "DiagnosticsSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace amb {
namespace {

using nlohmann::json;
using test::keysOf;
using Keys = std::vector<std::string>;

// Goes through the compact text and parses it back, so key checks see exactly what would be sent.
// The dereference assumes the event can be encoded; a non-finite frame rate would make the result
// empty.
json encoded(const DiagnosticEvent& event) { return json::parse(*DiagnosticsJson::encodeCompact(event)); }

// Decodes from text rather than from a json value, so tests also cover the text-to-JSON parse
// step.
DiagnosticEvent decoded(std::string_view text) { return decodeJsonText<DiagnosticEvent>(text); }

TEST(DiagnosticsBatchID, IsUnpaddedBase64urlOfSixteenRandomBytes)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = DiagnosticsBatch::newID();
        // Sixteen bytes are 128 bits and each base64 character holds 6, so 22 characters are
        // needed: 21 carry 126 bits and the last carries the remaining 2. Unpadded means no
        // trailing '='.
        ASSERT_EQ(id.size(), 22u) << id;
        // With its low four bits zero, the last character's six-bit value can only be 0, 16, 32 or
        // 48, which the base64url alphabet writes as A, Q, g and w.
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << id;
        // The last character carries two bits of the sixteenth byte and four zero bits.
        EXPECT_NE(std::string("AQgw").find(id.back()), std::string::npos) << id;
        seen.insert(id);
    }
    // 64 calls must give 64 different IDs; with 128 random bits a repeat is not expected.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(DiagnosticsBatchCoding, WritesSortedKeysWithSchemaOneAndConsentTrue)
{
    const auto batch = test::sampleBatch({test::setupEvent()});
    // The expected text shows keys sorted at every level, consent written with diagnostics true,
    // and schema 1. The setup event's absent duration and failure leave no keys at all.
    EXPECT_EQ(*DiagnosticsJson::encodeCompact(batch),
              R"({"app":{"build":"2026.10.5","version":"1.0.2"},"batch":"AAAAAAAAAAAAAAAAAAAAAA",)"
              R"("consent":{"diagnostics":true,"version":"2026-10-05"},)"
              R"("events":[{"at":1791201600,"status":"ok","step":"first_boot","type":"setup"}],"schema":1})");
    // An empty event list is still written as [] rather than left out.
    EXPECT_EQ(*DiagnosticsJson::encodeCompact(test::sampleBatch({})), R"({"app":{"build":"2026.10.5","version":"1.0.2"},"batch":"AAAAAAAAAAAAAAAAAAAAAA",)"
                                                                     R"("consent":{"diagnostics":true,"version":"2026-10-05"},"events":[],"schema":1})");
}

TEST(DiagnosticsBatchCoding, DecodesEveryKeyAndRefusesWhatIsMissingOrMistyped)
{
    const auto batch = test::sampleBatch({test::fullAppEvent(), test::fullSessionEvent()});
    json document = json::parse(*DiagnosticsJson::encodeCompact(batch));
    // An unknown top-level key must not stop decoding; the decoded batch still equals the one
    // encoded.
    document["extra"] = 1;
    EXPECT_EQ(decodeJson<DiagnosticsBatch>(document), batch);

    // Each pair replaces one key. A schema given as text or as 1.0 is refused, so it must be
    // written as an integer. The app event in the last entry lacks bundleId and outcome.
    const std::vector<std::pair<const char*, json>> broken = {
        {"consent", nullptr},  // null counts as missing
        {"schema", "1"},
        {"schema", 1.0},
        {"batch", 7},
        {"events", json::array({json{{"type", "app"}, {"at", 1}}})},
    };
    for (const auto& [key, value] : broken) {
        // Each case breaks a fresh copy, so exactly one key is wrong when decoding is tried.
        json copy = document;
        copy[key] = value;
        EXPECT_THROW(decodeJson<DiagnosticsBatch>(copy), JsonError) << key << " = " << value;
    }
    json withoutConsent = document;
    // Removing consent fails the same way as setting it to null.
    withoutConsent.erase("consent");
    EXPECT_THROW(decodeJson<DiagnosticsBatch>(withoutConsent), JsonError);

    json refused = document;
    refused["consent"]["diagnostics"] = false;
    // A stored false is kept on decode; the decoder does not force consent to true the way the
    // encoder's sample does.
    EXPECT_FALSE(decodeJson<DiagnosticsBatch>(refused).consent.diagnostics());
}

struct EventKeysCase {
    const char* name;
    DiagnosticEvent event;
    Keys keys;
};

TEST(DiagnosticEventCoding, IsOneFlatObjectPerKind)
{
    // Expected keys are listed sorted because keysOf follows nlohmann's sorted object order.
    // Absent optionals must leave no key, and every kind is one flat object with a type key.
    const std::vector<EventKeysCase> cases = {
        {"minimal setup", test::setupEvent(), {"at", "status", "step", "type"}},
        {"minimal app", test::appEvent(), {"at", "bundleId", "outcome", "type"}},
        {"full app", test::fullAppEvent(), {"arch", "at", "bundleId", "crash", "outcome", "ttfwMs", "type", "version"}},
        {"minimal session", test::sessionEvent(), {"at", "host", "mac", "type"}},
        {"full session",
         test::fullSessionEvent(),
         {"agentProto", "at", "durationS", "errors", "guest", "guestMemoryMB", "host", "mac", "sleepWake", "stream", "type"}},
        {"windows draw",
         DiagnosticEvent(AppOutcome{"com.example.app", {}, {}, AppOutcome::Outcome::windowsDraw, 850, {}}, 5),
         {"at", "bundleId", "outcome", "ttfwMs", "type"}},
        {"local restore image",
         DiagnosticEvent(SetupStep{SetupStep::Step::download, SetupStep::Status::skipped, 4, {}}, 5),
         {"at", "durationS", "status", "step", "type"}},
    };
    for (const auto& c : cases) {
        const json object = encoded(c.event);
        // The encoded keys show the shape of each kind, and decoding the same text must give back
        // an equal event.
        EXPECT_EQ(keysOf(object), c.keys) << c.name;
        EXPECT_EQ(decoded(object.dump()), c.event) << c.name;
    }
}

TEST(DiagnosticEventCoding, NestedPartsHoldOnlyTheirPresentKeys)
{
    const json session = encoded(test::fullSessionEvent());
    // Only fields that are set appear inside nested parts; the guest OS has no build, so only os
    // is written.
    EXPECT_EQ(keysOf(session["mac"]), (Keys{"chip", "model", "ramGB"}));
    EXPECT_EQ(keysOf(session["host"]), (Keys{"build", "os"}));
    EXPECT_EQ(keysOf(session["guest"]), (Keys{"os"}));
    EXPECT_EQ(session["type"], "session");
    EXPECT_EQ(encoded(test::fullAppEvent())["crash"]["type"], "EXC_BAD_ACCESS");

    auto emptyStream = test::sessionEvent();
    SessionMetrics metrics = *emptyStream.session();
    // A stream with every field empty is still present, and it encodes as an empty object rather
    // than being left out.
    metrics.stream = SessionMetrics::Stream{};
    const json withStream = encoded({metrics, 1});
    EXPECT_EQ(withStream["stream"], json::object());
    // Present-but-empty and absent stay distinct, so decoding {} gives an event unequal to the
    // plain session sample.
    EXPECT_NE(decoded(withStream.dump()), test::sessionEvent(1));

    const json step = encoded({SetupStep{SetupStep::Step::guestTools, SetupStep::Status::fail, {}, "install_failed"}, 1});
    // Step names use snake_case on the wire, so guestTools is written as guest_tools.
    EXPECT_EQ(step["step"], "guest_tools");
    EXPECT_EQ(step["failure"], "install_failed");
    const auto signature = CrashSignature::make("ABORT", std::nullopt, {"x"});
    // A signature made without a signal writes only hash and type.
    EXPECT_EQ(keysOf(writeJson(signature)), (Keys{"hash", "type"}));
}

TEST(DiagnosticEventCoding, DecodingIgnoresOtherKindsKeysAndDropsThem)
{
    // An app event that carries setup keys (step, status) still decodes as an app event.
    const auto event = decoded(R"({"type":"app","at":7,"bundleId":"com.example.app","outcome":"launches","step":"agent","status":"ok"})");
    ASSERT_NE(event.app(), nullptr);
    EXPECT_EQ(event.setup(), nullptr);
    EXPECT_EQ(event.type(), DiagnosticEvent::Kind::app);
    // Re-encoding drops the foreign keys, since only the app payload is kept.
    EXPECT_EQ(keysOf(encoded(event)), (Keys{"at", "bundleId", "outcome", "type"}));
    EXPECT_EQ(decoded(R"({"type":"setup","at":0,"step":"ready","status":"ok"})").at(), 0);
    // The decoder accepts a time of 0 and a negative time. Any range check on at belongs to
    // another layer.
    EXPECT_EQ(decoded(R"({"type":"setup","at":-5,"step":"ready","status":"ok"})").at(), -5);
}

TEST(DiagnosticEventCoding, RefusesWhatIsNotExactlyItsForm)
{
    // Each text must fail. Keys and enum values are case-sensitive, a 3.0 time is refused although
    // it is whole, and a nested part missing a required key fails the whole event.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"no at", R"({"type":"setup","step":"ready","status":"ok"})"},
        {"null at", R"({"type":"setup","at":null,"step":"ready","status":"ok"})"},
        {"text at", R"({"type":"setup","at":"1","step":"ready","status":"ok"})"},
        {"fractional at", R"({"type":"setup","at":1.5,"step":"ready","status":"ok"})"},
        {"whole at with a fraction", R"({"type":"setup","at":3.0,"step":"ready","status":"ok"})"},
        {"no type", R"({"at":1,"step":"ready","status":"ok"})"},
        {"capital kind", R"({"type":"App","at":1,"bundleId":"a.b","outcome":"launches"})"},
        {"unknown kind", R"({"type":"crash","at":1})"},
        {"session with app keys", R"({"type":"session","at":1,"bundleId":"a.b","outcome":"launches"})"},
        {"bundleID spelling", R"({"type":"app","at":1,"bundleID":"a.b","outcome":"launches"})"},
        {"hyphenated outcome", R"({"type":"app","at":1,"bundleId":"a.b","outcome":"no-launch"})"},
        {"capital outcome", R"({"type":"app","at":1,"bundleId":"a.b","outcome":"Launches"})"},
        {"step case name", R"({"type":"setup","at":1,"step":"firstBoot","status":"ok"})"},
        {"fractional duration", R"({"type":"setup","at":1,"step":"ready","status":"ok","durationS":12.5})"},
        {"sleepWake without ok",
         R"({"type":"session","at":1,"mac":{"model":"Mac14,2","chip":"Apple M2","ramGB":8},"host":{"os":"26.1"},"sleepWake":{"attempts":2}})"},
        {"session without host", R"({"type":"session","at":1,"mac":{"model":"Mac14,2","chip":"Apple M2","ramGB":8}})"},
        {"crash without hash", R"({"type":"app","at":1,"bundleId":"a.b","outcome":"crash","crash":{"type":"X"}})"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_THROW(decoded(text), JsonError) << name;
    // One bad element fails the whole list decode; the valid first event is not returned alone.
    EXPECT_THROW(decodeJsonText<std::vector<DiagnosticEvent>>(
                     R"([{"type":"setup","at":1,"step":"ready","status":"ok"},{"type":"setup","at":1}])"),
                 JsonError);
}

TEST(DiagnosticEventCoding, EqualityCoversTimeAndPayload)
{
    // Equality compares both the time and the payload, so events that differ only in at or only in
    // bundle ID are unequal.
    EXPECT_NE(test::appEvent("com.example.app", 1), test::appEvent("com.example.app", 2));
    EXPECT_NE(test::appEvent(), test::appEvent("com.example.other"));
    EXPECT_EQ(test::fullSessionEvent(), test::fullSessionEvent());
}

TEST(DiagnosticEventCoding, ANonFiniteFrameRateMakesTheDocumentUnencodable)
{
    SessionMetrics metrics = *test::sessionEvent().session();
    // Infinity and NaN have no JSON form, so encoding gives an empty result for the single event
    // and for a batch that holds it.
    for (double rate : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        metrics.stream = SessionMetrics::Stream{rate, {}, {}, {}};
        EXPECT_FALSE(DiagnosticsJson::encodeCompact(DiagnosticEvent(metrics, 1)));
        EXPECT_FALSE(DiagnosticsJson::encodeCompact(test::sampleBatch({DiagnosticEvent(metrics, 1)})));
    }
}

TEST(CrashSignatureMake, HashesTheFramesJoinedByLineFeeds)
{
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        const char* hash;
    };
    // Frames are joined with a line feed before hashing, so {"a","b"} and one frame "a\nb" hash
    // the same text. No frames hash zero bytes.
    const std::vector<Case> cases = {
        {"a, b is a LF b", {"a", "b"}, "7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78"},
        {"one frame holding the line feed", {"a\nb"}, "7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78"},
        {"no frames hash zero bytes", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        const auto signature = CrashSignature::make("EXC", "SIGABRT", c.frames);
        EXPECT_EQ(signature.hash, c.hash) << c.name;
        EXPECT_EQ(signature.type, "EXC");
        EXPECT_EQ(signature.signal, "SIGABRT");
    }
    const auto ab = CrashSignature::make("T", std::nullopt, {"a", "b"}).hash;
    // A trailing empty frame adds a final line feed, and swapping frames changes the text, so both
    // change the hash.
    EXPECT_NE(CrashSignature::make("T", std::nullopt, {"a", "b", ""}).hash, ab);
    EXPECT_NE(CrashSignature::make("T", std::nullopt, {"b", "a"}).hash, ab);
    const auto other = CrashSignature::make("T", std::nullopt, {"frame \xC3\xA9", "0x1f"}).hash;
    // Non-ASCII bytes in a frame still give 64 lowercase hex characters.
    EXPECT_EQ(other.size(), 64u);
    EXPECT_EQ(other.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ProblemReportRecord, ClipsToFiveThousandScalars)
{
    const auto app = test::sampleApp();
    // Each flag is two 4-byte scalars, so 5000 flags are 10000 scalars and 40000 bytes.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two regional indicators
    std::string flags;
    for (int i = 0; i < 5000; ++i)
        flags += flag;
    struct Case {
        const char* name;
        std::string text;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"exactly 5000", std::string(5000, 'x'), 5000},
        {"5001", std::string(5001, 'x'), 5000},
        {"empty", "", 0},
        {"5000 flags", flags, 5000},
    };
    for (const auto& c : cases) {
        // Clipping happens when the report is built, so the stored text is already at most 5000
        // scalars.
        const ProblemReport report(std::nullopt, ProblemReport::Category::other, c.text, app);
        // Counting is by scalars, not bytes, and starts_with shows the kept text is always a
        // prefix of the input.
        EXPECT_EQ(ProblemReport::length(report.text), c.kept) << c.name;
        EXPECT_TRUE(c.text.starts_with(report.text)) << c.name;
    }
    // Worked case: 10000 scalars clip to 5000, which is exactly 2500 whole flags, so the cut falls
    // between flags.
    EXPECT_EQ(ProblemReport::clip(flags), [&] {
        std::string half;
        for (int i = 0; i < 2500; ++i)
            half += flag;
        return half;
    }());
}

TEST(ProblemReportRecord, EncodesSortedKeysAndOnlyPresentParts)
{
    const ProblemReport full("6F9619FF-8B86-4011-B42D-00CF4FC964FF", ProblemReport::Category::app, "It broke / badly",
                             test::sampleApp(), std::vector<DiagnosticEvent>{test::setupEvent()});
    // The encoder escapes '/' as "\/". The diagnostics part holds only events and schema, with no
    // batch ID or consent.
    EXPECT_EQ(full.encoded(),
              R"({"app":{"build":"2026.10.5","version":"1.0.2"},"category":"app",)"
              R"("diagnostics":{"events":[{"at":1791201600,"status":"ok","step":"first_boot","type":"setup"}],"schema":1},)"
              R"("id":"6F9619FF-8B86-4011-B42D-00CF4FC964FF","text":"It broke \/ badly"})");
    EXPECT_EQ(decodeJsonText<ProblemReport>(full.encoded()), full);

    // An absent ID and an empty event list both leave their keys out, so only app, category and
    // text remain.
    const ProblemReport bare(std::nullopt, ProblemReport::Category::setup, "x", test::sampleApp(), std::vector<DiagnosticEvent>{});
    EXPECT_EQ(keysOf(json::parse(bare.encoded())), (Keys{"app", "category", "text"}));
    EXPECT_EQ(decodeJsonText<ProblemReport>(bare.encoded()).id, std::nullopt);

    // "bug" is not a category.
    EXPECT_THROW(decodeJsonText<ProblemReport>(R"({"category":"bug","text":"x","app":{"version":"1","build":"2"}})"), JsonError);
    // A diagnostics part without its schema is refused.
    EXPECT_THROW(decodeJsonText<ProblemReport>(R"({"category":"app","text":"x","app":{"version":"1","build":"2"},"diagnostics":{"events":[]}})"),
                 JsonError);
    // Decoding keeps a long text whole.
    const std::string longText = R"({"category":"app","text":")" + std::string(6000, 'y') + R"(","app":{"version":"1","build":"2"}})";
    // Decoding does not clip: 6000 scalars survive, while only the constructor applies the 5000
    // limit.
    EXPECT_EQ(decodeJsonText<ProblemReport>(longText).text.size(), 6000u);
}

TEST(ReportTopicTable, MapsToCategoriesAndTags)
{
    using Category = ProblemReport::Category;
    struct Case {
        ReportTopic topic;
        Category category;
        std::optional<std::string> tag;
        const char* title;
    };
    // Only two topics carry a tag. Both map to the app category, like the topic that has no tag.
    const std::vector<Case> cases = {
        {ReportTopic::setup, Category::setup, std::nullopt, "Setting up Ambrel"},
        {ReportTopic::appDoesNotWork, Category::app, std::nullopt, "An app doesn’t work"},
        {ReportTopic::windows, Category::app, "[Windows look wrong]", "Windows look wrong"},
        {ReportTopic::typingOrMouse, Category::app, "[Typing or mouse]", "Typing or mouse"},
        {ReportTopic::speed, Category::performance, std::nullopt, "Speed"},
        {ReportTopic::other, Category::other, std::nullopt, "Something else"},
    };
    // The table must list every topic, so adding one without a row here fails.
    ASSERT_EQ(cases.size(), ReportTopics::all.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The position in ReportTopics::all is fixed, so this checks display order as well as
        // mapping.
        EXPECT_EQ(ReportTopics::all[i], c.topic);
        EXPECT_EQ(ReportTopics::category(c.topic), c.category);
        EXPECT_EQ(ReportTopics::tag(c.topic), c.tag);
        EXPECT_EQ(ReportTopics::title(c.topic), c.title);
        // A topic written with writeJson must read back as the same topic.
        EXPECT_EQ(decodeJson<ReportTopic>(writeJson(c.topic)), c.topic);
    }
}

} // namespace
} // namespace amb
