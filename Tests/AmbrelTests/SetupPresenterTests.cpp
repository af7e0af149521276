/*
 * Tests SetupPresenter and SetupProgress: how the download, install and first-start steps are
 * marked from preview, install and image flags; how fractions become percentages; the detail text
 * for each step; the control row for each session phase; subtitles; the first-start block; and the
 * low-disk notice at its exact byte thresholds. Each test builds its inputs directly and compares
 * the results, so every expected string mirrors the presenter's wording exactly.
 */
#include "Ambrel/UI/Presentation/SetupPresenter.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using StepState = SetupProgress::StepState;
using Phase = GuestSession::Phase;
using Block = SetupPresenter::FirstStartBlock;
// One GiB in bytes, used to hit the disk thresholds to the byte.
constexpr std::uint64_t gib = std::uint64_t(1) << 30;

TEST(SetupPresenterTest, StepStatesFollowTheImageTheInstallAndTheSetUpStep)
{
    struct Case {
        const char* name;
        bool preview, installed, image;
        GuestSetupStep step;
        StepState download, install, firstStart;
    };
    // Per the rows: an image already at hand marks the download done; an installed system marks
    // download and install done; the done step marks all three done; preview marks the download
    // done even with nothing present, putting install current.
    const Case cases[] = {
        {"nothing yet", false, false, false, GuestSetupStep::download, StepState::current, StepState::upcoming,
         StepState::upcoming},
        {"image at hand", false, false, true, GuestSetupStep::install, StepState::done, StepState::current,
         StepState::upcoming},
        {"installed", false, true, false, GuestSetupStep::firstStart, StepState::done, StepState::done,
         StepState::current},
        {"permissions", false, true, true, GuestSetupStep::permissions, StepState::done, StepState::done,
         StepState::current},
        {"all done", false, true, false, GuestSetupStep::done, StepState::done, StepState::done, StepState::done},
        {"review", true, false, false, GuestSetupStep::download, StepState::done, StepState::current,
         StepState::upcoming},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto progress = SetupProgress::make(c.preview, c.installed, c.image, c.step, 0.3, std::nullopt);
        EXPECT_EQ(progress.download, c.download);
        EXPECT_EQ(progress.install, c.install);
        EXPECT_EQ(progress.firstStart, c.firstStart);
    }
    // In preview, with no install fraction given, the install fraction reads 0.62.
    EXPECT_EQ(SetupProgress::make(true, false, false, GuestSetupStep::download, std::nullopt, std::nullopt).installFraction,
              0.62);
}

TEST(SetupPresenterTest, PercentagesRoundHalvesAwayFromZero)
{
    // 0.625 → 63% and 0.005 → 1% show halves rounding up; 0.995 reaches 100%, and 0.004 stays at
    // 0%.
    for (const auto& [fraction, text] : std::vector<std::pair<double, std::string>> {
             {0.625, "63%"}, {0.004, "0%"}, {0.995, "100%"}, {0.62, "62%"}, {0.005, "1%"}})
        EXPECT_EQ(SetupPresenter::percentText(fraction), text) << fraction;
}

TEST(SetupPresenterTest, DetailsSayWhereEachStepStands)
{
    // Four stages of progress, reused by the detail expectations below.
    const auto fresh = SetupProgress::make(false, false, false, GuestSetupStep::download, std::nullopt, std::nullopt);
    const auto ready = SetupProgress::make(false, false, true, GuestSetupStep::install, std::nullopt, std::nullopt);
    const auto installing = SetupProgress::make(false, false, true, GuestSetupStep::install, std::nullopt, 0.4);
    const auto installed = SetupProgress::make(false, true, false, GuestSetupStep::firstStart, std::nullopt, std::nullopt);
    RestoreImageEntry entry {"27.0", "25A123", *Url::parse("https://updates.cdn-apple.com/a/b.ipsw"), {}, {}};
    LocalRestoreImageInfo local;
    local.url = "/media/me/Archive/x.ipsw";
    local.productVersion = "27.0";
    local.buildVersion = "25A123";
    // 16,843,000,000 bytes shows as "16.8 GB" below, so sizes are divided by 10^9 with one
    // decimal; in GiB it would read about 15.7.
    local.sizeBytes = 16'843'000'000;

    // With no image entry the text is generic; with one it names version, build and host; once an
    // image is present it says done; a local image is named by file name with its size and
    // "checked".
    EXPECT_EQ(SetupPresenter::downloadDetail(fresh, std::nullopt, std::nullopt, std::nullopt),
              "Official restore image, straight from Apple’s servers. Needs about 80 GB free on this computer.");
    EXPECT_EQ(SetupPresenter::downloadDetail(fresh, std::nullopt, std::nullopt, entry),
              "macOS 27.0 (25A123) from updates.cdn-apple.com · about 15–30 GB");
    EXPECT_EQ(SetupPresenter::downloadDetail(ready, std::nullopt, std::filesystem::path("/d/x.ipsw"), entry),
              "Official restore image from Apple’s servers · done");
    EXPECT_EQ(SetupPresenter::downloadDetail(ready, local, local.url, entry),
              "Restore image “x.ipsw” · macOS 27.0 (25A123) · 16.8 GB · checked");
    EXPECT_EQ(SetupPresenter::installDetail(fresh), "Starts after the download.");
    EXPECT_EQ(SetupPresenter::installDetail(ready), "Ready to install. You can keep using your computer.");
    // An install fraction (0.4) means the install is under way, so "Ready to install." is dropped.
    EXPECT_EQ(SetupPresenter::installDetail(installing), "You can keep using your computer.");
    EXPECT_EQ(SetupPresenter::installDetail(installed), "macOS is installed in the virtual Mac · done");
    // The label joins the step number, the title and the words for its state.
    EXPECT_EQ(SetupPresenter::stepLabel(2, "Install macOS in the virtual Mac", StepState::current),
              "Step 2: Install macOS in the virtual Mac, in progress");
}

TEST(SetupPresenterTest, TheControlRowFollowsTheSessionAndTheSetUp)
{
    using First = SetupPresenter::Controls::First;
    struct Case {
        const char* name;
        bool settingUp;
        Phase phase;
        bool asleep, simulation, installed;
        First first;
        bool startEnabled, guestControls;
    };
    // Per the rows: without an install and outside simulation the start button is disabled;
    // simulation enables it without an install; starting disables it; reconnecting shows no first
    // control and enables the guest controls; setting up shows the continue-in-background control.
    const Case cases[] = {
        {"not installed", false, Phase::stopped, false, false, false, First::startButton, false, false},
        {"simulation", false, Phase::stopped, false, true, false, First::startButton, true, false},
        {"starting", false, Phase::starting, false, true, false, First::startButton, false, false},
        {"reconnecting", false, Phase::reconnecting, false, true, false, First::nothing, false, true},
        {"downloading", true, Phase::stopped, false, false, false, First::continueInBackground, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto controls = SetupPresenter::controls(c.settingUp, c.phase, c.asleep, c.simulation, c.installed);
        EXPECT_EQ(controls.first, c.first);
        EXPECT_EQ(controls.startEnabled, c.startEnabled);
        EXPECT_EQ(controls.guestControlsEnabled, c.guestControls);
    }
    // Asleep in simulation turns the start button into a wake button.
    EXPECT_EQ(SetupPresenter::controls(false, Phase::stopped, true, true, false).startLabel, "Wake the virtual Mac");
    // A finished download is no longer setting up.
    EXPECT_FALSE(SetupPresenter::settingUp(false, false, false, 1.0, std::nullopt));
    EXPECT_TRUE(SetupPresenter::settingUp(false, false, false, 0.99, std::nullopt));
    EXPECT_TRUE(SetupPresenter::settingUp(true, true, true, std::nullopt, std::nullopt));
    // With the second flag set and the first clear, a half-done fraction does not count as setting
    // up.
    EXPECT_FALSE(SetupPresenter::settingUp(false, true, false, 0.5, std::nullopt));
}

TEST(SetupPresenterTest, SubtitlesAndTheFirstStartBlock)
{
    // The second argument switches to the one-time setup wording; the third says whether
    // simulation was chosen on purpose.
    EXPECT_EQ(SetupPresenter::subtitle(true, false, false),
              "This computer can’t run the virtual Mac, so Ambrel runs in Simulation mode here.");
    EXPECT_EQ(SetupPresenter::subtitle(true, false, true),
              "Simulation mode is on (testing only): this computer plays the virtual Mac.");
    EXPECT_TRUE(SetupPresenter::subtitle(true, true, false).starts_with("One time only"));
    // A current step on firstStart shows the start button while stopped and the guide while
    // suspending; the permissions step shows the checklist; a set second argument or a finished
    // step shows nothing.
    EXPECT_EQ(SetupPresenter::firstStartBlock(StepState::current, false, GuestSetupStep::firstStart, Phase::stopped),
              Block::startButton);
    EXPECT_EQ(SetupPresenter::firstStartBlock(StepState::current, false, GuestSetupStep::firstStart, Phase::suspending),
              Block::guide);
    EXPECT_EQ(SetupPresenter::firstStartBlock(StepState::current, false, GuestSetupStep::permissions, Phase::running),
              Block::checklist);
    EXPECT_EQ(SetupPresenter::firstStartBlock(StepState::current, true, GuestSetupStep::firstStart, Phase::stopped),
              Block::nothing);
    EXPECT_EQ(SetupPresenter::firstStartBlock(StepState::done, false, GuestSetupStep::done, Phase::stopped),
              Block::nothing);
}

TEST(SetupPresenterTest, TheDiskNoticeAtItsByteEdges)
{
    // Goes through HostCapabilities::diskSpace so the byte-to-GB conversion under test is the one
    // the app uses.
    const auto notice = [](std::uint64_t bytes) {
        HostCapabilities host;
        host.freeDiskBytes = bytes;
        return SetupPresenter::diskNotice(host.diskSpace());
    };
    // Exactly 80 GiB is silent; one byte less already warns and reads 79 GB, so free space is
    // floored to whole GiB.
    EXPECT_EQ(notice(80 * gib), "");
    EXPECT_TRUE(notice(80 * gib - 1).starts_with("This computer has 79 GB free. Ambrel needs about 80 GB: "));
    EXPECT_TRUE(notice(60 * gib).starts_with("This computer has 60 GB free. Ambrel needs about 80 GB: "));
    // Below 60 GiB the notice adds the hard minimum in parentheses; 60 GiB exactly still gets the
    // softer wording.
    EXPECT_TRUE(notice(60 * gib - 1).starts_with("This computer has 59 GB free. Ambrel needs about 80 GB (at least 60 GB)"));
    EXPECT_TRUE(notice(0).starts_with("This computer has 0 GB free."));
}

} // namespace
} // namespace amb
