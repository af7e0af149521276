/*
 * Tests check the sanitizer that cleans diagnostics before upload. It refuses records whose
 * identifying fields fail the schema patterns, drops optional fields it cannot read, trims some
 * texts, and clamps or rounds numbers into schema ranges. DiagnosticsPattern supplies the patterns
 * and ranges it reads from the schema. A final test checks those lookups directly. The helpers
 * build a minimal app outcome and copy the session sample's metrics so each test changes one field
 * at a time.
 */
#include "AmbCore/Diagnostics/DiagnosticsPattern.h"
#include "AmbCore/Diagnostics/DiagnosticsSanitizer.h"
#include "DiagnosticsSamples.h"

#include <gtest/gtest.h>

#include <limits>

namespace amb {
namespace {

namespace S = DiagnosticsSanitizer;
using Outcome = AppOutcome::Outcome;
using OS = SessionMetrics::OSInfo;

AppOutcome outcome(std::string bundleID) { return {std::move(bundleID), {}, {}, Outcome::launches, {}, {}}; }

SessionMetrics metrics() { return *test::sessionEvent().session(); }

TEST(DiagnosticsSanitizerApp, RefusesOnlyABadBundleID)
{
    // A bundle ID without a dot, or with a trailing blank, refuses the whole outcome. Bundle IDs
    // are not trimmed.
    EXPECT_FALSE(S::sanitize(outcome("Safari")));
    EXPECT_FALSE(S::sanitize(outcome("com.example.app ")));
    EXPECT_TRUE(S::sanitize(outcome("com.example.app")));

    AppOutcome messy = outcome("com.example.app");
    messy.version = " 2.1.3 ";
    messy.arch = "ppc";
    messy.ttfwMs = 900'000;
    // Optional fields never refuse: the version is trimmed, an unknown arch is dropped, and ttfwMs
    // is clamped to at most 600000.
    const auto cleaned = S::sanitize(messy);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->version, "2.1.3");
    EXPECT_EQ(cleaned->arch, std::nullopt);
    EXPECT_EQ(cleaned->ttfwMs, 600'000);
    EXPECT_EQ(cleaned->outcome, Outcome::launches);
    messy.ttfwMs = -5;
    messy.version = "2.1.3 \u2603";
    messy.arch = "x86_64h";
    // A negative time clamps to 0, a version with a character outside its pattern is dropped
    // rather than refused, and x86_64h is a known arch.
    EXPECT_EQ(S::sanitize(messy)->ttfwMs, 0);
    EXPECT_EQ(S::sanitize(messy)->version, std::nullopt);
    EXPECT_EQ(S::sanitize(messy)->arch, "x86_64h");
}

TEST(DiagnosticsSanitizerApp, KeepsACrashSignatureOnlyWhenItsTypeAndHashFit)
{
    const auto good = CrashSignature::make("EXC_BAD_ACCESS", "SIGSEGV", {"a"});
    // A good signature passes unchanged, and an absent one stays absent.
    EXPECT_EQ(S::crash(good), good);
    EXPECT_EQ(S::crash(std::nullopt), std::nullopt);

    auto upper = good;
    for (auto& c : upper.hash)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The hash pattern accepts only lowercase hex, so an uppercased hash drops the whole
    // signature.
    EXPECT_EQ(S::crash(upper), std::nullopt);
    auto badType = good;
    badType.type = "bad access";
    EXPECT_EQ(S::crash(badType), std::nullopt);

    auto shortSignal = good;
    // The signal pattern wants a SIG prefix. A bad signal is dropped alone while type and hash are
    // kept.
    shortSignal.signal = "SEGV";
    const auto kept = S::crash(shortSignal);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->signal, std::nullopt);
    EXPECT_EQ(kept->type, good.type);
    EXPECT_EQ(kept->hash, good.hash);
}

TEST(DiagnosticsSanitizerSession, RefusesAnUnreadableMacOrHost)
{
    struct Case {
        const char* name;
        std::string model;
        std::string chip;
        OS host;
        bool kept;
    };
    // The chip is trimmed but the model is not, and a host version must be numeric. An unreadable
    // host build only drops the build.
    const std::vector<Case> cases = {
        {"plain", "Mac14,2", "Apple M2", {"26.1", "25B78"}, true},
        {"chip with blanks", "Mac14,2", " Apple M2 ", {"26.1", std::nullopt}, true},
        {"model with a blank", "MacBook Pro", "Apple M2", {"26.1", std::nullopt}, false},
        {"model not trimmed", " Mac14,2", "Apple M2", {"26.1", std::nullopt}, false},
        {"Intel", "Mac14,2", "Intel Core i7", {"26.1", std::nullopt}, false},
        {"host named, not numbered", "Mac14,2", "Apple M2", {"Sequoia", std::nullopt}, false},
        {"host build unreadable", "Mac14,2", "Apple M2", {"26.1", "bad"}, true},
    };
    for (const auto& c : cases) {
        SessionMetrics m = metrics();
        m.mac.model = c.model;
        m.mac.chip = c.chip;
        m.host = c.host;
        const auto cleaned = S::sanitize(m);
        EXPECT_EQ(cleaned.has_value(), c.kept) << c.name;
        if (cleaned)
            EXPECT_EQ(cleaned->mac.chip, "Apple M2") << c.name;
    }
    SessionMetrics badBuild = metrics();
    badBuild.host = {"26.1", "bad"};
    EXPECT_EQ(S::sanitize(badBuild)->host, (OS{"26.1", std::nullopt}));
    EXPECT_EQ(S::sanitize(metrics())->host, (OS{"26.1", "25B78"}));
}

TEST(DiagnosticsSanitizerSession, ClampsAndRoundsTheMeasurements)
{
    struct FpsCase {
        double in;
        std::optional<double> out;
    };
    // Rates round to one decimal and clamp to 0…240: 59.95 gives 60.0, 59.94 gives 59.9, 300 gives
    // 240.0 and -3 gives 0.0. Non-finite rates are dropped.
    const std::vector<FpsCase> rates = {
        {59.95, 60.0}, {59.94, 59.9}, {300, 240.0}, {-3, 0.0}, {0.05, 0.1},
        {std::numeric_limits<double>::infinity(), std::nullopt}, {std::nan(""), std::nullopt},
    };
    for (const auto& c : rates) {
        SessionMetrics m = metrics();
        m.stream = SessionMetrics::Stream{c.in, {}, 70'000, -1};
        const auto cleaned = S::sanitize(m);
        ASSERT_TRUE(cleaned && cleaned->stream) << c.in;
        EXPECT_EQ(cleaned->stream->fpsMedian, c.out) << c.in;
        // Latency percentiles clamp to 0…60000, so 70000 becomes 60000 and -1 becomes 0.
        EXPECT_EQ(cleaned->stream->latencyP50Ms, 60'000);
        EXPECT_EQ(cleaned->stream->latencyP95Ms, 0);
    }
    SessionMetrics allGone = metrics();
    allGone.stream = SessionMetrics::Stream{std::numeric_limits<double>::infinity(), std::nan(""), {}, {}};
    // When no stream field survives, the whole stream is dropped rather than kept empty.
    EXPECT_EQ(S::sanitize(allGone)->stream, std::nullopt);

    struct SleepCase {
        std::int64_t attempts, ok;
        std::optional<SessionMetrics::SleepWake> out;
    };
    // Zero or negative attempts drop the record. Counts clamp to 0…10000, so 20000/25000 become
    // 10000/10000 and an ok of -1 becomes 0.
    const std::vector<SleepCase> sleeps = {
        {0, 0, std::nullopt},
        {-4, 2, std::nullopt},
        {20'000, 25'000, SessionMetrics::SleepWake{10'000, 10'000}},
        {3, -1, SessionMetrics::SleepWake{3, 0}},
        {3, 2, SessionMetrics::SleepWake{3, 2}},
    };
    for (const auto& c : sleeps) {
        SessionMetrics m = metrics();
        m.sleepWake = SessionMetrics::SleepWake{c.attempts, c.ok};
        EXPECT_EQ(S::sanitize(m)->sleepWake, c.out) << c.attempts << "/" << c.ok;
    }

    SessionMetrics m = metrics();
    m.mac.ramGB = 1;
    m.agentProto = 5000;
    m.guestMemoryMB = -1;
    m.durationS = 3'000'000;
    m.guest = OS{"Version 15.7 (Build 24G222)", std::nullopt};
    const auto cleaned = S::sanitize(m);
    ASSERT_TRUE(cleaned);
    // RAM is raised to its minimum of 4, the agent protocol capped at 1000, a negative guest
    // memory set to 0, and the duration capped at 2592000 seconds (30 × 86400).
    EXPECT_EQ(cleaned->mac.ramGB, 4);
    EXPECT_EQ(cleaned->agentProto, 1000);
    EXPECT_EQ(cleaned->guestMemoryMB, 0);
    EXPECT_EQ(cleaned->durationS, 2'592'000);
    // The guest OS text is parsed into version and build. A name with no version drops the guest.
    EXPECT_EQ(cleaned->guest, (OS{"15.7", "24G222"}));
    m.guest = OS{"Linux", std::nullopt};
    EXPECT_EQ(S::sanitize(m)->guest, std::nullopt);
}

TEST(DiagnosticsSanitizerSession, KeepsTheFirstTwentyValidErrorCodes)
{
    SessionMetrics m = metrics();
    m.errors = std::vector<std::string>{};
    for (int i = 0; i < 25; ++i)
        m.errors->push_back("code" + std::to_string(i));
    // Only the first 20 codes are kept, so code20…code24 are cut.
    const auto first = S::sanitize(m)->errors;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 20u);
    EXPECT_EQ(first->back(), "code19");
    m.errors = std::vector<std::string>{"Timeout", "net.down"};
    // Codes must match the code pattern. A capitalised code is skipped and does not count toward
    // the 20. When none remain, the list is dropped.
    EXPECT_EQ(S::sanitize(m)->errors, (std::vector<std::string>{"net.down"}));
    m.errors = std::vector<std::string>{"Timeout"};
    EXPECT_EQ(S::sanitize(m)->errors, std::nullopt);
}

TEST(DiagnosticsSanitizerSetup, NeverRefusesAStep)
{
    SetupStep step{SetupStep::Step::install, SetupStep::Status::fail, 3'000'000, "disk full "};
    // Setup steps have no refusing field. A failure text outside its pattern is dropped, and the
    // duration clamps to 0…2592000.
    const auto cleaned = S::sanitize(step);
    EXPECT_EQ(cleaned.failure, std::nullopt);
    EXPECT_EQ(cleaned.durationS, 2'592'000);
    EXPECT_EQ(cleaned.step, SetupStep::Step::install);
    EXPECT_EQ(cleaned.status, SetupStep::Status::fail);
    step.failure = "install_failed";
    step.durationS = -1;
    EXPECT_EQ(S::sanitize(step).failure, "install_failed");
    EXPECT_EQ(S::sanitize(step).durationS, 0);

    // Sanitizing a whole event keeps its time. An event whose app payload is refused is refused as
    // a whole.
    const auto event = S::sanitize(DiagnosticEvent(step, 77));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at(), 77);
    EXPECT_FALSE(S::sanitize(test::appEvent("Safari")));
}

TEST(DiagnosticsSanitizerOSText, ParsesVersionAndBuild)
{
    struct Case {
        std::optional<std::string> text;
        std::optional<OS> os;
    };
    // Both the "Version … (Build …)" form and the short "… (…)" form parse. A build that is not in
    // parentheses right after the version is ignored. A lowercase "version" prefix, blank text and
    // absent text give no OS.
    const std::vector<Case> cases = {
        {"Version 26.1 (Build 25B78)", OS{"26.1", "25B78"}},
        {"26.1 (25B78)", OS{"26.1", "25B78"}},
        {"Version 26.1.2 (Build 25C5031e)", OS{"26.1.2", "25C5031e"}},
        {"26.1", OS{"26.1", std::nullopt}},
        {"26.1 (beta) 25B78", OS{"26.1", std::nullopt}},
        {"version 26.1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::osInfo(c.text), c.os) << c.text.value_or("(none)");
    EXPECT_EQ(S::model("Macmini9,1"), "Macmini9,1");
    // Outer tabs and spaces are trimmed, but a trailing line feed makes the chip unreadable.
    EXPECT_EQ(S::chip("\tApple M4 Max (Virtual) "), "Apple M4 Max (Virtual)");
    EXPECT_EQ(S::chip("Apple M4\n"), std::nullopt);
}

TEST(DiagnosticsPatternTable, ReadsPatternsAndRangesOutOfTheSchema)
{
    namespace P = DiagnosticsPattern;
    // Arch names, patterns and ranges are read from the schema, so these values follow the schema
    // file.
    EXPECT_EQ(P::arch(), (std::set<std::string>{"x86_64", "x86_64h", "universal", "arm64"}));
    ASSERT_NE(P::bundleIDNode(), nullptr);
    EXPECT_EQ(P::node("appEvent", {"crash", "signal"})->pattern(P::defs()), "^SIG[A-Z]{2,8}$");
    EXPECT_EQ(P::node("appEvent", {"nothing"}), nullptr);
    // A node without a pattern gives no regex.
    EXPECT_EQ(P::rx("appEvent", {"ttfwMs"}), nullptr);
    // A range asked of a node that has no integer range comes back as {0, 0}.
    EXPECT_EQ(P::range("appEvent", {"version"}), (SchemaNode::IntRange{0, 0}));
    // A number range asked of an unknown definition comes back as {0.0, 0.0}.
    EXPECT_EQ(P::numberRange("nowhere", {}), (SchemaNode::NumberRange{0.0, 0.0}));
    for (const auto* expression : {&P::version(), &P::crashType(), &P::signal(), &P::hash(), &P::model(), &P::chip(),
                                   &P::os(), &P::osBuild(), &P::code()})
        EXPECT_TRUE(*expression);
    EXPECT_TRUE(P::matches(P::code(), "net.down"));
    // Matching against an absent regex is always false.
    EXPECT_FALSE(P::matches(nullptr, "anything"));
}

} // namespace
} // namespace amb
