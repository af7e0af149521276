// What an adversary would try: personal values smuggled through every free-form field of diagnostics.
#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsQueue.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "DiagnosticsSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace amb {
namespace {

namespace G = DiagnosticsGuard;

// The tester: user jdoe, full name Jane Doe, home /home/jdoe, computer "Jane's Workstation".
const PersonalSource tester{"jdoe", "Jane Doe", "/home/jdoe", "Jane's Workstation", std::nullopt};
const std::vector<std::string> personal = G::personalValues({{"HOME", "/home/jdoe"}, {"USER", "jdoe"}}, tester);

struct Smuggle {
    const char* name;
    std::function<DiagnosticEvent(std::int64_t now)> event;
};

DiagnosticEvent appWith(std::int64_t now, const std::function<void(AppOutcome&)>& edit)
{
    AppOutcome outcome{"com.example.app", "1.0", "x86_64", AppOutcome::Outcome::launches, {}, {}};
    edit(outcome);
    return {outcome, now};
}

DiagnosticEvent sessionWith(std::int64_t now, const std::function<void(SessionMetrics&)>& edit)
{
    SessionMetrics metrics = *test::sessionEvent().session();
    edit(metrics);
    return {metrics, now};
}

DiagnosticEvent failureCode(std::int64_t now, std::string code)
{
    return {SetupStep{SetupStep::Step::install, SetupStep::Status::fail, {}, std::move(code)}, now};
}

const std::vector<Smuggle> smuggles = {
    {"user name in a bundle id", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "com.jdoe.notes"; }); }},
    {"mixed-case user name", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "com.JDoe.notes"; }); }},
    {"joined full name", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "com.janedoe.app"; }); }},
    {"first name", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "org.jane.tools"; }); }},
    {"computer name word", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "com.workstation.sync"; }); }},
    {"joined computer name", [](auto now) { return appWith(now, [](auto& o) { o.version = "JanesWorkstation 2"; }); }},
    {"user name in a version", [](auto now) { return appWith(now, [](auto& o) { o.version = "1.0 (jdoe)"; }); }},
    {"full name in a version", [](auto now) { return appWith(now, [](auto& o) { o.version = "Jane-Doe build"; }); }},
    {"upper-case name in a version", [](auto now) { return appWith(now, [](auto& o) { o.version = "JANE 1"; }); }},
    {"home path in a version", [](auto now) { return appWith(now, [](auto& o) { o.version = "/home/jdoe"; }); }},
    {"crash type", [](auto now) {
         return appWith(now, [](auto& o) { o.crash = CrashSignature::make("JANEDOE_FAULT", std::nullopt, {"f"}); });
     }},
    {"crash signal", [](auto now) {
         return appWith(now, [](auto& o) { o.crash = CrashSignature::make("ABORT", "SIGJDOE", {"f"}); });
     }},
    {"set-up failure code", [](auto now) { return failureCode(now, "jdoe_disk_full"); }},
    {"failure code with the computer name", [](auto now) { return failureCode(now, "workstation.offline"); }},
    {"session error code", [](auto now) {
         return sessionWith(now, [](auto& m) { m.errors = std::vector<std::string>{"net.down", "jane.doe"}; });
     }},
    {"file name as error code", [](auto now) {
         return sessionWith(now, [](auto& m) { m.errors = std::vector<std::string>{"taxes.numbers"}; });
     }},
    {"user name split by a hyphen", [](auto now) { return appWith(now, [](auto& o) { o.bundleID = "com.j-doe.notes"; }); }},
    {"user name split by a dot", [](auto now) { return appWith(now, [](auto& o) { o.version = "j.doe 1.0"; }); }},
    {"user name split in a crash type", [](auto now) {
         return appWith(now, [](auto& o) { o.crash = CrashSignature::make("J_DOE", std::nullopt, {"f"}); });
     }},
    {"user name split in a failure code", [](auto now) { return failureCode(now, "j_doe_disk_full"); }},
    {"user name split in an error code", [](auto now) {
         return sessionWith(now, [](auto& m) { m.errors = std::vector<std::string>{"j.doe"}; });
     }},
    {"address in a version", [](auto now) { return appWith(now, [](auto& o) { o.version = "192.168.1.20"; }); }},
    {"UUID in a version", [](auto now) {
         return appWith(now, [](auto& o) { o.version = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"; });
     }},
};

std::string lower(const std::string& text) { return DiagnosticsText::lowercased(text); }

// No needle, no personal value and no part of the home path in the bytes.
void expectNothingPersonal(const std::string& data)
{
    const std::string bytes = lower(data);
    for (const auto& needle : G::needles(personal).anywhere)
        EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " in " << data;
    EXPECT_EQ(bytes.find("jdoe"), std::string::npos) << data;
    EXPECT_EQ(bytes.find("home\\/"), std::string::npos) << data;
}

TEST(DiagnosticsPrivacy, TheTestersValuesGiveTheExpectedNeedles)
{
    EXPECT_EQ(personal, (std::vector<std::string>{"jdoe", "Jane Doe", "/home/jdoe", "Jane's Workstation", "jdoe"}));
    EXPECT_EQ(G::needles(personal).anywhere,
              (std::vector<std::string>{"jane", "janedoe", "janesworkstation", "jdoe", "workstation"}));
    EXPECT_EQ(G::needles(personal).whole, std::vector<std::string>{});
}

TEST(DiagnosticsPrivacy, EverySmuggledValueIsRefusedOneByOne)
{
    const std::int64_t now = diagnosticsNow();
    for (const auto& smuggle : smuggles)
        EXPECT_FALSE(G::check(smuggle.event(now), personal, now)) << smuggle.name;
    // The same shapes without personal values pass: the refusals are about the values.
    EXPECT_TRUE(G::check(appWith(now, [](auto& o) { o.version = "1.0 (4567)"; }), personal, now));
    EXPECT_TRUE(G::check(failureCode(now, "disk_full"), personal, now));
    EXPECT_TRUE(G::check(appWith(now, [](auto& o) { o.bundleID = "com.example.homebudget"; }), personal, now));
}

TEST(DiagnosticsPrivacy, NothingSmuggledReachesTheQueueOrABatch)
{
    const test::TempFolder folder;
    DiagnosticsQueue queue(folder / "Diagnostics", personal);
    const std::int64_t now = diagnosticsNow();
    queue.append(test::setupEvent(now));
    for (const auto& smuggle : smuggles)
        queue.append(smuggle.event(now));
    queue.append(test::appEvent("com.example.app", now));
    // The version holding the home path does not fit the schema: the sanitizer removes it and keeps the
    // event without it. Every other smuggling event is refused whole.
    const auto stored = queue.events();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].app()->version, std::nullopt);
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Diagnostics")) {
        std::ifstream in(entry.path());
        expectNothingPersonal({std::istreambuf_iterator<char>(in), {}});
    }

    // Even events that reach the batcher by another way (an older queue file) are left out.
    std::vector<DiagnosticEvent> events = queue.events();
    for (const auto& smuggle : smuggles)
        events.push_back(smuggle.event(now));
    const auto next = DiagnosticsBatcher::next(events, test::sampleApp(), now, DiagnosticsBatch::newID(), personal);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->consumed, events.size());
    EXPECT_EQ(next->batch.events, stored);
    expectNothingPersonal(next->data);
    expectNothingPersonal(DiagnosticsBatcher::encode(next->batch, true));
}

TEST(DiagnosticsPrivacy, ReportsCarryingPersonalValuesFailTheDataCheck)
{
    const std::int64_t now = diagnosticsNow();
    const auto refused = [&](const ProblemReport& report) {
        try {
            G::check(report.encoded(), personal);
        } catch (const G::Problem& problem) {
            return problem.kind() == G::Problem::Kind::suspicious;
        }
        return false;
    };
    for (const auto& smuggle : smuggles) {
        const ProblemReport report(std::nullopt, ProblemReport::Category::app, "It hangs.", test::sampleApp(),
                                   std::vector<DiagnosticEvent>{smuggle.event(now)});
        EXPECT_TRUE(refused(report)) << smuggle.name;
    }
    for (const char* text : {"Hi, Jane here", "see ~/Desktop", "mail me at x@y", "JaneDoe", "attached budget.xlsx"})
        EXPECT_TRUE(refused(ProblemReport(std::nullopt, ProblemReport::Category::other, text, test::sampleApp())))
            << text;
    EXPECT_FALSE(refused(
        ProblemReport(std::nullopt, ProblemReport::Category::other, "Windows flicker at home", test::sampleApp())));
}

// Testers whose values the plain substring search missed.
struct Tester {
    const char* name;
    PersonalSource source;
};
const Tester jdoe{"jdoe", {"jdoe", "Jane Doe", "/home/jdoe", "Jane's Workstation", "kestrel"}};
// A login of two letters and name words of three letters or fewer.
const Tester al{"al", {"al", "Al Wu", "/home/al", "Mac mini", std::nullopt}};
const Tester garcia{"garcia", {"mg", "María García", "/home/mg", "Mac mini", std::nullopt}};
// The family name as decomposed text: u followed by a combining diaeresis.
const Tester muller{"muller", {"am", "Anna Mu\u0308ller", "/home/am", "Mac mini", std::nullopt}};

TEST(DiagnosticsPrivacy, AdversarialTextsAgainstTheDataCheck)
{
    const std::string digest(64, 'c');
    const struct {
        const Tester& tester;
        const char* key;
        std::string text;
        bool refused;
    } rows[] = {
        // The user name with separators in it.
        {jdoe, "bundleId", "com.j-doe.notes", true},
        {jdoe, "version", "j.doe 1.0", true},
        {jdoe, "text", "Thanks, J. Doe", true},
        {jdoe, "type", "J_DOE", true},
        {jdoe, "failure", "j_doe_disk_full", true},
        {jdoe, "errors", "j.doe", true},
        {jdoe, "text", "write to j.doe(at)example.com", true},
        // The host name, though the computer has a pretty name too.
        {jdoe, "bundleId", "com.kestrel.sync", true},
        {jdoe, "text", "Kestrel froze", true},
        // Machine and network identifiers in free text.
        {jdoe, "text", "my mac is a4:83:e7:12:34:56", true},
        {jdoe, "version", "A4-83-E7-12-34-56", true},
        {jdoe, "errors", "a483.e712.3456", true},
        {jdoe, "version", "192.168.1.20", true},
        {jdoe, "text", "cannot reach 10.0.0.5 now", true},
        {jdoe, "text", "router fe80::1c2a:3bff:fe4d:5e6f", true},
        {jdoe, "text", "2001:db8:0:0:0:0:0:1", true},
        {jdoe, "text", "gateway 2001:db8::7 down", true},
        {jdoe, "version", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {jdoe, "text", "serial C02XL0GTJGH5 here", true},
        {jdoe, "text", "FVFXC2ABJ1WK", true},
        // Four numbers up to 255 read as an address, also as a version: dropped, the safe side.
        {jdoe, "version", "1.0.0.1", true},
        // The crash hash is a lower-case SHA-256 digest or nothing.
        {jdoe, "hash", digest, false},
        {jdoe, "hash", "0123456789abcdef0123456789abcdef", true},
        {jdoe, "hash", std::string(64, 'C'), true},
        // Ordinary texts still pass.
        {jdoe, "version", "1.0", false},
        {jdoe, "version", "1.0 (4567)", false},
        {jdoe, "version", "12.3.1", false},
        {jdoe, "version", "1.2.3.4.5", false},
        {jdoe, "version", "2.0.300.1", false},
        {jdoe, "failure", "disk_full", false},
        {jdoe, "errors", "net.down", false},
        {jdoe, "bundleId", "com.example.notes", false},
        {jdoe, "type", "EXC_BAD_ACCESS", false},
        {jdoe, "text", "Photoshop 2024 hangs at 12:30:45", false},
        {jdoe, "text", "Crash in std::vector after sleep", false},
        {jdoe, "text", "Windows flicker at home", false},
        {jdoe, "id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301", false},
        // A short login counts where it stands as a word, or as words in a row.
        {al, "version", "al", true},
        {al, "bundleId", "com.al.notes", true},
        {al, "version", "1.0 (AL)", true},
        {al, "text", "Al.Wu here", true},
        {al, "text", "ALWU", true},
        {al, "bundleId", "com.totalfinance.app", false},
        {al, "text", "also fails", false},
        {al, "version", "alpha 2", false},
        // Accented names in ASCII, and accents where the name has none.
        {garcia, "text", "Garcia", true},
        {garcia, "text", "GARCÍA", true},
        {garcia, "bundleId", "com.mariagarcia.app", true},
        {garcia, "text", "Maria", true},
        {garcia, "text", "Garage band", false},
        // Composed or not, with the umlaut written out or dropped.
        {muller, "text", "Müller", true},
        {muller, "text", "Mu\u0308ller", true},
        {muller, "text", "MUELLER", true},
        {muller, "text", "muller", true},
        {muller, "bundleId", "com.keller.app", false},
    };
    for (const auto& row : rows) {
        const auto personal =
            G::personalValues({{"HOME", row.tester.source.passwordHome}, {"USER", row.tester.source.userName}},
                              row.tester.source);
        const std::string document = nlohmann::json{{"e", nlohmann::json::array({{{row.key, row.text}}})}}.dump();
        bool refused = false;
        try {
            G::check(document, personal);
        } catch (const G::Problem& problem) {
            refused = problem.kind() == G::Problem::Kind::suspicious;
        }
        EXPECT_EQ(refused, row.refused) << row.tester.name << ", " << row.key << ": " << row.text;
    }
}

TEST(DiagnosticsPrivacy, NeedlesComeFromComposedNamesInEverySpellingAndShortOnesAsWholeWords)
{
    const auto needles = G::needles(G::personalValues({}, muller.source));
    for (const char* needle : {"müller", "muller", "mueller", "annamüller", "annamuller", "annamueller"})
        EXPECT_NE(std::find(needles.anywhere.begin(), needles.anywhere.end(), needle), needles.anywhere.end())
            << needle;
    EXPECT_EQ(std::find(needles.anywhere.begin(), needles.anywhere.end(), "ller"), needles.anywhere.end());
    EXPECT_EQ(G::needles(G::personalValues({}, al.source)).whole, (std::vector<std::string>{"al", "alwu"}));
}

} // namespace
} // namespace amb
