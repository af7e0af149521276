/*
 * Checks how BetaModel builds, trims, validates, sends and queues problem reports, and how it
 * writes a mail link for sending a report by email. The helpers build reports with this build's
 * app part and a fixed id, measure a report by its encoded size and decode one mailto query item.
 * fit is tested against limits measured from reports of known content. The sending tests script
 * one service answer per request and count the requests that reach the report path.
 */
#include "BetaFixture.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using Kind = BetaModel::ReportResult::Kind;

// The app part each report built here carries, taken from the version and build this build
// reports.
const DiagnosticsBatch::AppPart thisApp {std::string(AmbrelVersion::string), std::string(AmbrelVersion::build)};

// An app event with a launches outcome at the caller's time: 1 gives a stale event, f.seconds() a
// fresh one.
DiagnosticEvent launch(const std::string& bundleID, std::int64_t at)
{
    AppOutcome outcome;
    outcome.bundleID = bundleID;
    outcome.outcome = AppOutcome::Outcome::launches;
    return DiagnosticEvent(outcome, at);
}

// A report id as the schema wants it: a version 4 UUID.
std::string idNumber(int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); }

ProblemReport reportWith(std::string text, std::vector<DiagnosticEvent> events = {}, std::string id = idNumber(1))
{
    return ProblemReport(std::move(id), ProblemReport::Category::app, text, thisApp, std::move(events));
}

// Size as encoded for sending, the measure fit compares against its limit.
std::int64_t sizeOf(const ProblemReport& report) { return static_cast<std::int64_t>(report.encoded().size()); }

// The value of one query item of a mailto link, percent-decoded.
std::string queryItem(const std::string& link, const std::string& name)
{
    // Finds the item whether it comes first, after '?', or later, after '&'.
    const auto start = link.find((link.find('?' + name + '=') != std::string::npos ? "?" : "&") + name + "=");
    EXPECT_NE(start, std::string::npos) << name;
    std::string out;
    // The value starts after the separator, the name and '=', and ends at the next '&' or at the
    // end of the link.
    for (std::size_t i = start + name.size() + 2; i < link.size() && link[i] != '&'; ++i) {
        if (link[i] == '%') {
            // Each %XY becomes one byte from its two hex digits, so multi-byte UTF-8 is rebuilt
            // byte by byte and a literal '+' is copied as it is.
            out.push_back(static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(link[i]);
        }
    }
    return out;
}

TEST(BetaReportFitTest, TheOldestEventsGoFirstThenTheTextShrinksByTenthsToOneScalar)
{
    const std::int64_t now = diagnosticsNow();
    std::vector<DiagnosticEvent> events;
    for (int i = 0; i < 5; ++i)
        events.push_back(launch("com.example.app" + std::to_string(i), now));
    auto report = reportWith("Text.", events);
    // The limit is the exact encoded size of the same report holding only the two newest events,
    // so fit must drop events 0 to 2 and then stop.
    const auto keepsTwo = sizeOf(reportWith("Text.", {events[3], events[4]}));
    BetaModel::fit(report, keepsTwo);
    ASSERT_TRUE(report.diagnostics);
    EXPECT_EQ(report.diagnostics->events, (std::vector<DiagnosticEvent> {events[3], events[4]}));
    EXPECT_EQ(report.text, "Text.");

    // Ten scalars (two bytes each) go to 9, 8, … 1 and never to none.
    const std::string ten = "éééééééééé";
    // For each k the limit is the size of a report with k scalars and no events, so fit must drop
    // every event and then cut the text to exactly k.
    for (std::size_t k = 9; k >= 1; --k) {
        auto cut = reportWith(ten, events);
        std::string expected;
        for (std::size_t i = 0; i < k; ++i)
            expected += "é";
        BetaModel::fit(cut, sizeOf(reportWith(expected)));
        EXPECT_EQ(cut.text, expected) << k;
        EXPECT_EQ(cut.diagnostics, std::nullopt);
    }
    auto tiny = reportWith(ten);
    // A limit of 0 can't be met, yet the text is never cut below one scalar.
    BetaModel::fit(tiny, 0);
    EXPECT_EQ(tiny.text, "é");
}

class BetaReportTest : public testing::Test {
protected:
    BetaFixture f;
};

TEST_F(BetaReportTest, ReportsTakeTheirTopicsTagAndRecentDiagnosticsOnlyWhenOn)
{
    f.queueLaunches(3);
    // Diagnostics are not on yet, so the report gets none even though three launches are queued
    // and the last argument is true.
    const auto off = f.beta->makeReport(ReportTopic::windows, "They flicker.", true);
    // The windows topic puts its tag in front of the text; the setup topic below adds none.
    EXPECT_EQ(off.text, "[Windows look wrong]\nThey flicker.");
    EXPECT_EQ(off.category, ProblemReport::Category::app);
    EXPECT_EQ(off.diagnostics, std::nullopt);
    EXPECT_TRUE(off.id && off.id->size() == 36);

    f.beta->acknowledgeNotice();
    // 35 launches are more than a report takes: only the 30 most recent go, so the oldest kept is
    // app5.
    for (int i = 0; i < 35; ++i)
        f.beta->observe(Observation::launched {"com.example.app" + std::to_string(i)});
    const auto on = f.beta->makeReport(ReportTopic::setup, "Stuck.", true);
    EXPECT_EQ(on.text, "Stuck.");
    EXPECT_EQ(on.category, ProblemReport::Category::setup);
    ASSERT_TRUE(on.diagnostics);
    ASSERT_EQ(on.diagnostics->events.size(), 30u);
    EXPECT_EQ(on.diagnostics->events.front().app()->bundleID, "com.example.app5");
    // Passing false leaves diagnostics out even with consent; the speed topic maps to the
    // performance category.
    EXPECT_EQ(f.beta->makeReport(ReportTopic::speed, "Slow.", false).diagnostics, std::nullopt);
    EXPECT_EQ(f.beta->makeReport(ReportTopic::speed, "Slow.", false).category, ProblemReport::Category::performance);
}

TEST_F(BetaReportTest, DiagnosticsThatFailTheChecksAreLeftOutAndTheTextStillGoes)
{
    // An event stamped at 1 fails the checks sendable applies, yet the text still goes without
    // diagnostics.
    const auto stale = reportWith("It crashed.", {launch("com.example.editor", 1)});
    const auto form = f.beta->sendable(stale);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->text, "It crashed.");
    EXPECT_EQ(form->diagnostics, std::nullopt);
    const auto fresh = reportWith("It crashed.", {launch("com.example.editor", f.seconds())});
    EXPECT_EQ(f.beta->sendable(fresh), fresh);
    // Text of only spaces makes the whole report unsendable.
    EXPECT_EQ(f.beta->sendable(reportWith("   ")), std::nullopt);
}

TEST_F(BetaReportTest, SendingGivesSentQueuedFailedOrNeedsEmail)
{
    // answer is what the scripted service returns; no answer means the report must fail validation
    // before any request is made.
    const struct {
        const char* name;
        std::optional<ScriptedService::Answer> answer;
        ProblemReport report;
        BetaModel::ReportResult result;
        bool queued;
    } cases[] = {
        {"reference", ScriptedService::accepted("R-7"), reportWith("a"), {Kind::sent, "R-7"}, false},
        {"no reference", ScriptedService::accepted(), reportWith("a"), {Kind::sent, std::nullopt}, false},
        {"400", ScriptedService::status(400), reportWith("a"), {Kind::failed, std::nullopt}, false},
        {"404", ScriptedService::status(404, "gone"), reportWith("a"), {Kind::failed, std::nullopt}, false},
        {"401", ScriptedService::status(401), reportWith("a"), {Kind::queued, std::nullopt}, true},
        {"429", ScriptedService::status(429), reportWith("a"), {Kind::queued, std::nullopt}, true},
        {"503", ScriptedService::status(503), reportWith("a"), {Kind::queued, std::nullopt}, true},
        {"network", ScriptedService::network(), reportWith("a"), {Kind::queued, std::nullopt}, true},
        {"badResponse", ScriptedService::badResponse(), reportWith("a"), {Kind::queued, std::nullopt}, true},
        {"not valid", std::nullopt, reportWith(""), {Kind::failed, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no unsent reports, so the queued count sees only this case's
        // report.
        f.beta->deleteUnsentReports();
        const auto before = f.service->count(reportPath);
        if (c.answer)
            f.service->script(reportPath, *c.answer);
        // 401, 429, 503, network errors and unreadable answers queue the report for a later pass;
        // 400 and 404 fail it outright.
        EXPECT_EQ(await(f.beta->send(c.report)), c.result);
        // One request per scripted answer; the invalid report makes none.
        EXPECT_EQ(f.service->count(reportPath), before + (c.answer ? 1 : 0));
        EXPECT_EQ(f.beta->queue.reports().size(), c.queued ? 1u : 0u);
        EXPECT_EQ(f.beta->pendingReports.get(), c.queued ? 1 : 0);
    }
    // The queued report goes with the next pass.
    f.flush();
    EXPECT_TRUE(f.beta->queue.reports().empty());
    EXPECT_EQ(f.service->calls().back().body, reportWith("a").encoded());

    // Built without the application model, this model answers needsEmail and sends nothing, as the
    // unchanged call count shows.
    const auto alone = std::make_shared<BetaModel>(f.queueFolder(), f.defaults, f.service, f.clock, "beta",
                                                   std::vector<std::string> {"tuser"});
    const auto sent = f.service->calls().size();
    EXPECT_EQ(await(alone->send(reportWith("a"))), (BetaModel::ReportResult {Kind::needsEmail, std::nullopt}));
    EXPECT_EQ(f.service->calls().size(), sent);
}

TEST_F(BetaReportTest, AQueuedReportPassStopsAtTheFirstFailureThatMayPass)
{
    f.beta->queue.enqueue(reportWith("", {}, idNumber(0))); // no longer valid: dropped unsent
    for (int n : {1, 2, 3})
        f.beta->queue.enqueue(reportWith("Report " + std::to_string(n), {}, idNumber(n)));
    f.service->script(reportPath, ScriptedService::accepted());
    // Report 1 is accepted and report 2 gets a 503, which ends the pass before report 3 is tried.
    f.service->script(reportPath, ScriptedService::status(503));
    f.flush();
    // Two requests: the invalid report was dropped without one.
    EXPECT_EQ(f.service->count(reportPath), 2u);
    std::vector<std::optional<std::string>> left;
    for (const auto& report : f.beta->queue.reports())
        left.push_back(report.id);
    EXPECT_EQ(left, (std::vector<std::optional<std::string>> {idNumber(2), idNumber(3)}));
    EXPECT_EQ(f.beta->pendingReports.get(), 2);

    // A permanent refusal removes the report and goes on.
    f.service->script(reportPath, ScriptedService::status(422));
    f.flush();
    EXPECT_TRUE(f.beta->queue.reports().empty());
}

TEST(BetaMailTest, TheMailLinkCarriesTheTextExactly)
{
    // Text with characters that carry meaning in a query, plus a newline, to show that each one is
    // percent-encoded.
    const auto link = BetaModel::mailURL(ReportTopic::setup, "a+b&c=d#e\n", thisApp);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->starts_with("mailto:support@ambrel.app?subject="));
    // No '+' anywhere, so neither the text's '+' nor the spaces in the subject are written as '+'.
    EXPECT_EQ(link->find('+'), std::string::npos);
    EXPECT_NE(link->find("a%2Bb%26c%3Dd%23e%0A"), std::string::npos);
    EXPECT_EQ(queryItem(*link, "subject"), "Ambrel problem report (setup)");
    // The body is the text, a blank line, a line holding an em dash, then the app name with
    // version and build in parentheses.
    EXPECT_EQ(queryItem(*link, "body"), "a+b&c=d#e\n\n\n\u2014\nAmbrel " + thisApp.version + " (" + thisApp.build + ")");

    const auto windows = BetaModel::mailURL(ReportTopic::windows, "x", {"1.0", "7"});
    // The windows topic uses the app subject and puts its tag in front of the text, as makeReport
    // does.
    EXPECT_EQ(queryItem(*windows, "subject"), "Ambrel problem report (app)");
    EXPECT_EQ(queryItem(*windows, "body"), "[Windows look wrong]\nx\n\n\u2014\nAmbrel 1.0 (7)");

    // 4500 user-perceived characters of two scalars each: the first 4000 go.
    std::string long_;
    for (int i = 0; i < 4500; ++i)
        long_ += "e\u0301";
    const auto body = queryItem(*BetaModel::mailURL(ReportTopic::other, long_, {"1.0", "7"}), "body");
    const auto text = body.substr(0, body.find("\n\n\u2014"));
    EXPECT_EQ(Graphemes::count(text), 4000u);
    // The cut falls on a grapheme boundary: 4000 graphemes of 3 bytes each, 12000 bytes.
    EXPECT_EQ(text, long_.substr(0, 4000 * 3));
}

} // namespace
} // namespace amb::test
