/*
 * Checks the pure helpers that turn app state into words for the user: HumanError rewording of raw
 * failures, CompatChip labels and tooltips, GuestDisplay phase texts, ScanSummary counts and
 * ArchLabel names. Each test builds its inputs by hand or through the small local builders
 * (verdict, app, counts) and compares the whole result against literal text. Any change of wording
 * in those helpers must be mirrored here character for character. Tests share no state; only the
 * details test reads the running system, through operatingSystemVersion.
 */
#include "AmbCore/Support/OsVersion.h"
#include "Ambrel/UI/Presentation/ArchLabel.h"
#include "Ambrel/UI/Presentation/CompatChip.h"
#include "Ambrel/UI/Presentation/GuestDisplay.h"
#include "Ambrel/UI/Presentation/HumanError.h"
#include "Ambrel/App/ScanSummary.h"

#include <tuple>
#include <gtest/gtest.h>

namespace amb {
namespace {

// Expected rewordings that several summary rows share; they must match HumanError's texts exactly,
// including the curly apostrophes and the arrows.
const std::string screenRecording =
    "Ambrel’s agent can’t record app windows yet. In the virtual Mac, allow Screen & System Audio Recording for "
    "AmbrelAgent (System Settings → Privacy & Security).";
const std::string accessibility =
    "Ambrel’s agent needs Accessibility permission to type and click for you (in the virtual Mac: System Settings "
    "→ Privacy & Security → Accessibility).";
const std::string notKept = "Something asked Ambrel to open an app you haven’t kept. It was ignored.";
const std::string timedOut = "The virtual Mac didn’t answer in time. Try again in a moment.";
const std::string noSpace = "There isn’t enough free disk space. Free up space and try again.";

// One summary row: the raw error, the strings the user supplied (hidden from row matching), and
// the summary expected back.
struct SummaryCase {
    std::string raw;
    std::vector<std::string> inserted;
    std::string expected;
};

TEST(HumanErrorTest, SummaryRewordsKnownFailuresAndCutsTheRestAtTheirFirstClause)
{
    // From these rows: a known phrase anywhere in the text, in any letter case, picks its fixed
    // message. Otherwise the part before the first colon is kept, trimmed of spaces and tabs but
    // not newlines, and ends in a period unless it already ends in ., !, ? or …. A first clause
    // that is empty or too short ("Oops", ":::") returns the raw text whole, and a leading colon
    // is skipped. Inserted names hide only from phrase matching: "Could not keep Timed Out: no
    // space…" still matches noSpace through its tail, and an empty inserted string masks nothing.
    const std::vector<SummaryCase> cases{
        // The first matching row wins, whatever the order in the text.
        {"Accessibility is off and screen recording permission is missing", {}, screenRecording},
        {"AX failed: ACCESSIBILITY disabled", {}, accessibility},
        {"That is not one of your Ambrel apps", {}, notKept},
        {"The request Timed Out", {}, timedOut},
        {"REQUEST TIMED OUT", {}, timedOut},
        {"write failed: No space left on device", {}, noSpace},
        // The keep message loses its cause after the colon.
        {"Could not keep Safari: the copy failed", {}, "Could not keep Safari."},
        // A short first clause gives the whole raw text.
        {"Oops: the guest agent closed its connection", {}, "Oops: the guest agent closed its connection"},
        {"Short", {}, "Short"},
        {"", {}, ""},
        {":::", {}, ":::"},
        {"Everything failed.", {}, "Everything failed."},
        {"Everything failed!", {}, "Everything failed!"},
        {"Everything failed?", {}, "Everything failed?"},
        {"Everything failed…: more", {}, "Everything failed…"},
        {"Everything failed 42", {}, "Everything failed 42."},
        {" \tSomething broke \t: detail", {}, "Something broke."},
        {"Something broke\n: detail", {}, "Something broke\n."},
        {":The first clause: second", {}, "The first clause."},
        // Names the user chose never pick a row; the first clause still reads the raw text.
        {"Could not keep Timed Out: no space left on device", {"Timed Out"}, noSpace},
        {"Could not keep Accessibility Inspector: the copy failed",
         {"Accessibility Inspector"},
         "Could not keep Accessibility Inspector."},
        {"Could not read /tmp/timed out/App.app: unreadable",
         {"/tmp/timed out/App.app"},
         "Could not read /tmp/timed out/App.app."},
        {"Could not keep Timed: Out", {"Timed", ""}, "Could not keep Timed."},
        // Unmasked, the same name would have matched.
        {"Could not keep Accessibility Inspector: the copy failed", {}, accessibility},
    };
    // The raw text is streamed on failure so the broken row can be found among the others.
    for (const SummaryCase& c : cases)
        EXPECT_EQ(HumanError::summary(c.raw, c.inserted), c.expected) << "raw: " << c.raw;
}

TEST(HumanErrorTest, DetailsEndWithTheProductAndTheSystem)
{
    // details keeps the raw text, adds a blank line, then a line with the product build and the
    // system joined by " · ".
    const std::string details = HumanError::details("agent: closed");
    // rfind with position 0 can only match at index 0, so this is a prefix test.
    EXPECT_EQ(details.rfind("agent: closed\n\nAmbrel 0.9.0-beta.6 (2026.10.7, x86_64) · ", 0), 0u) << details;
    EXPECT_TRUE(details.ends_with(" · " + operatingSystemVersion())) << details;
    // Without this check an empty version string would let the tail test pass on " · " alone.
    EXPECT_FALSE(operatingSystemVersion().empty());
}

// Builds a verdict with only status, reason and likely set; note and vendorURL keep their defaults
// so the tooltip test can fill them one at a time.
CompatVerdict verdict(CompatDatabase::Status status, std::optional<std::string> reason = std::nullopt,
                      bool likely = false)
{
    CompatVerdict v;
    v.status = status;
    v.reason = std::move(reason);
    v.likely = likely;
    return v;
}

TEST(CompatChipTest, EveryVerdictHasItsChip)
{
    using S = CompatDatabase::Status;
    using K = StatusChipKind;
    struct Case {
        CompatVerdict verdict;
        bool kept;
        CompatChip expected;
    };
    // Read from the rows: works drops its reason and carries a symbol name; limited and wontRun
    // append " · " and the reason whenever a reason is present, even an empty one ("Limited · "),
    // and stand alone without one; likely adds "Likely" before "won’t run"; untested ignores its
    // reason; nativeAvailable shows with the works kind. Every tooltip is nullopt because no note
    // or vendorURL is set.
    const std::vector<Case> cases{
        {verdict(S::works, "ignored"), false, {"Tested · works", K::works, "checkmark", std::nullopt}},
        {verdict(S::limited, "no sound"), false, {"Limited · no sound", K::limited, std::nullopt, std::nullopt}},
        {verdict(S::limited, ""), false, {"Limited · ", K::limited, std::nullopt, std::nullopt}},
        {verdict(S::limited), false, {"Limited", K::limited, std::nullopt, std::nullopt}},
        {verdict(S::wontRun, "Metal", true),
         false,
         {"Likely won’t run · Metal", K::wontRun, std::nullopt, std::nullopt}},
        {verdict(S::wontRun, "kext"), false, {"Won’t run · kext", K::wontRun, std::nullopt, std::nullopt}},
        {verdict(S::untested, "x"), false, {"Not tested yet", K::untested, std::nullopt, std::nullopt}},
        {verdict(S::nativeAvailable), false, {"Native version available", K::works, "arrow.down.circle", std::nullopt}},
        // Kept wins over any verdict.
        {verdict(S::wontRun, "kext"), true, {"Kept · in My Apps", K::works, "checkmark", std::nullopt}},
        {verdict(S::nativeAvailable), true, {"Kept · in My Apps", K::works, "checkmark", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompatChip::make(c.verdict, c.kept), c.expected) << c.expected.text;
}

TEST(CompatChipTest, TooltipHoldsTheNoteThenTheVendorLink)
{
    // The steps change one verdict in turn, so each expectation builds on the one before: no note
    // and no URL give nullopt, a URL alone gives "Get it: " plus the URL, and a note comes first,
    // on its own line.
    CompatVerdict v = verdict(CompatDatabase::Status::wontRun, "kext");
    EXPECT_EQ(CompatChip::make(v, false).tooltip, std::nullopt);
    v.vendorURL = "https://example.invalid/app";
    EXPECT_EQ(CompatChip::make(v, false).tooltip, "Get it: https://example.invalid/app");
    v.note = "Needs a driver.";
    EXPECT_EQ(CompatChip::make(v, false).tooltip, "Needs a driver.\nGet it: https://example.invalid/app");
    // Unlike the chip text, the tooltip does not change when the app is kept.
    EXPECT_EQ(CompatChip::make(v, true).tooltip, "Needs a driver.\nGet it: https://example.invalid/app");
    v.vendorURL.reset();
    EXPECT_EQ(CompatChip::make(v, true).tooltip, "Needs a driver.");
}

TEST(GuestDisplayTest, EveryPhaseHasItsWords)
{
    using P = GuestSession::Phase;
    // Fixed numbers (4 cores, 8 GB, 10 minutes) so the detail and banner texts can be written out
    // in full.
    AmbrelSettings settings;
    settings.cpuCount = 4;
    settings.memoryGB = 8;
    settings.idleSuspendMinutes = 10;
    struct Case {
        P phase;
        bool asleep;
        std::string title, headline, detail;
        bool running, busy;
    };
    // Per the rows: asleep changes only the wording of stopped, starting and stopping ("wakes"
    // instead of "starts"); running and reconnecting show cores and memory; isRunning is true only
    // for those two; isBusy is true for every phase in transition: starting, reconnecting,
    // suspending and stopping.
    const std::vector<Case> cases{
        {P::stopped, true, "Virtual Mac asleep", "The virtual Mac is asleep", "macOS 27 · wakes when you open an app",
         false, false},
        {P::stopped, false, "Virtual Mac not running", "The virtual Mac is not running",
         "macOS 27 · starts when you open an app", false, false},
        {P::starting, true, "Virtual Mac starting…", "The virtual Mac is starting…",
         "macOS 27 · wakes when you open an app", false, true},
        {P::starting, false, "Virtual Mac starting…", "The virtual Mac is starting…",
         "macOS 27 · starts when you open an app", false, true},
        {P::running, true, "Virtual Mac running", "The virtual Mac is running", "macOS 27 · 4 cores · 8 GB", true,
         false},
        {P::reconnecting, false, "Reconnecting…", "Reconnecting to the virtual Mac…", "macOS 27 · 4 cores · 8 GB", true,
         true},
        {P::suspending, false, "Going to sleep…", "The virtual Mac is going to sleep…",
         "macOS 27 · starts when you open an app", false, true},
        {P::stopping, true, "Virtual Mac stopping…", "The virtual Mac is stopping…",
         "macOS 27 · wakes when you open an app", false, true},
    };
    for (const Case& c : cases) {
        const GuestDisplay shown = GuestDisplay::make(c.phase, c.asleep, false, settings);
        // The banner detail is the same for every phase and sleep state: hardware plus the sleep
        // rule built from idleSuspendMinutes.
        EXPECT_EQ(shown, (GuestDisplay{c.title, c.headline, c.detail,
                                       "macOS 27 · 4 cores · 8 GB memory · goes to sleep after 10 min without apps",
                                       c.running, c.busy}))
            << c.title;
        // In simulation the title and both flags stay as on real hardware, while detail and banner
        // drop the hardware numbers but keep the sleep rule.
        const GuestDisplay simulated = GuestDisplay::make(c.phase, c.asleep, true, settings);
        EXPECT_EQ(simulated.title, c.title);
        EXPECT_EQ(simulated.detail, "This computer plays the virtual Mac");
        EXPECT_EQ(simulated.bannerDetail,
                  "Simulation mode · this computer plays the virtual Mac · goes to sleep after 10 min without apps");
        EXPECT_EQ(simulated.isRunning, c.running);
        EXPECT_EQ(simulated.isBusy, c.busy);
    }
}

TEST(GuestDisplayTest, SleepRule)
{
    // Zero and negative minutes both mean no automatic sleep.
    EXPECT_EQ(GuestDisplay::sleepText(0), "never goes to sleep on its own");
    EXPECT_EQ(GuestDisplay::sleepText(-5), "never goes to sleep on its own");
    EXPECT_EQ(GuestDisplay::sleepText(1), "goes to sleep after 1 min without apps");
    EXPECT_EQ(GuestDisplay::sleepText(10), "goes to sleep after 10 min without apps");
}

// Uses the path as the name too, so every app is distinct and the group map below can key on the
// path.
AppBundleInfo app(std::string path, ArchClass archClass)
{
    AppBundleInfo info;
    info.path = std::move(path);
    info.name = info.path;
    info.archClass = archClass;
    return info;
}

// total, Intel-only, needing Ambrel, native, seconds.
using Counts = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, double>;

// Packs the summary into a tuple so one EXPECT_EQ compares all five fields and prints them all on
// failure.
Counts counts(const ScanSummary& summary)
{
    return {summary.total, summary.intelOnly, summary.needsAmbrel, summary.native, summary.seconds};
}

TEST(ScanSummaryTest, CountsEachClassAndTheIntelAppsThatNeedAmbrel)
{
    // An empty scan still carries its duration.
    EXPECT_EQ(counts(ScanSummary({}, 1.25, {})), (Counts{0, 0, 0, 0, 1.25}));

    const std::vector<AppBundleInfo> apps{
        app("/A.app", ArchClass::intelOnly),   app("/B.app", ArchClass::intelOnly),
        app("/C.app", ArchClass::intelOnly),   app("/D.app", ArchClass::intelOnly),
        app("/E.app", ArchClass::universal),   app("/F.app", ArchClass::appleSilicon),
        app("/G.app", ArchClass::legacy32bit), app("/H.app", ArchClass::unknown),
    };
    // Without groups every Intel-only app needs Ambrel.
    EXPECT_EQ(counts(ScanSummary(apps, 0.5, {})), (Counts{8, 4, 4, 2, 0.5}));
    const std::map<std::string, CompatGroup> groups{
        {"/A.app", CompatGroup::needsAmbrel},
        {"/B.app", CompatGroup::updateInstead},
        {"/C.app", CompatGroup::wontRun},
        {"/E.app", CompatGroup::alreadyFine},
    };
    // A keeps needsAmbrel and D has no group, so both still need Ambrel (2); B (updateInstead) and
    // C (wontRun) drop out; E's group does not touch the count because E is not Intel-only. The
    // integer 2 becomes 2.0 seconds.
    EXPECT_EQ(counts(ScanSummary(apps, 2, groups)), (Counts{8, 4, 2, 2, 2}));
}

TEST(ArchLabelTest, EveryClassHasItsName)
{
    const std::vector<std::pair<ArchClass, std::string>> cases{
        {ArchClass::intelOnly, "Intel only"},
        {ArchClass::universal, "Universal"},
        {ArchClass::appleSilicon, "Apple silicon"},
        {ArchClass::legacy32bit, "32-bit"},
        {ArchClass::unknown, "Unknown"},
    };
    // Each listed ArchClass must map to its fixed display name.
    for (const auto& [archClass, text] : cases)
        EXPECT_EQ(ArchLabel::text(archClass), text);
}

} // namespace
} // namespace amb
