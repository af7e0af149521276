// What an adversary would try: personal values smuggled through every free-form field of diagnostics.
#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsQueue.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "DiagnosticsSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace amb {
namespace {

namespace G = DiagnosticsGuard;

// The tester: user jdoe, full name Jane Doe, home /home/jdoe, computer "Jane's Workstation".
const PersonalSource tester{"jdoe", "Jane Doe", "/home/jdoe", "Jane's Workstation"};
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
};

std::string lower(const std::string& text) { return DiagnosticsText::lowercased(text); }

// No needle, no personal value and no part of the home path in the bytes.
void expectNothingPersonal(const std::string& data)
{
    const std::string bytes = lower(data);
    for (const auto& needle : G::needles(personal))
        EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " in " << data;
    EXPECT_EQ(bytes.find("jdoe"), std::string::npos) << data;
    EXPECT_EQ(bytes.find("home\\/"), std::string::npos) << data;
}

TEST(DiagnosticsPrivacy, TheTestersValuesGiveTheExpectedNeedles)
{
    EXPECT_EQ(personal, (std::vector<std::string>{"jdoe", "Jane Doe", "/home/jdoe", "Jane's Workstation", "jdoe"}));
    EXPECT_EQ(G::needles(personal), (std::vector<std::string>{"jane", "janedoe", "janesworkstation", "jdoe", "workstation"}));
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
        EXPECT_TRUE(refused(ProblemReport(std::nullopt, ProblemReport::Category::other, text, test::sampleApp()))) << text;
    EXPECT_FALSE(refused(ProblemReport(std::nullopt, ProblemReport::Category::other, "Windows flicker at home", test::sampleApp())));
}

} // namespace
} // namespace amb
