/*
 * Tests the restore-image side of setup: the free-disk rule and the same-volume check that lets an
 * image's bytes count toward it, plus the texts for checksums. It runs the download, install and
 * local-image flows on SetupFixture's fakes, then the search for local images and the short place
 * text shown for an image. Flows are started through the model and awaited by spinning until its
 * busy flags clear. Each test then checks the published values, the last log line and lastError,
 * and, when diagnostics are on, the recorded events.
 */
#include "SetupFixture.h"

#include "AmbCore/Support/Folders.h"
#include "AmbVM/Catalog/IPSWCatalog.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/App/RestoreImagePlace.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Support/TempFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// One gibibyte, used to write the disk thresholds below.
constexpr std::uint64_t gib = std::uint64_t(1) << 30;

// A catalog entry with a URL that parses and no optional fields, used by the download tests.
RestoreImageEntry entry27()
{
    return {"27.0", "25A123", *Url::parse("https://updates.cdn-apple.com/27/UniversalMac_27.0_25A123_Restore.ipsw"),
            std::nullopt, std::nullopt};
}

TEST(DiskRuleTest, TheBytesAtEachEdgeDecide)
{
    struct Case {
        std::uint64_t free;
        std::uint64_t image;
        bool override;
        bool allowed;
    };
    // Free space plus image bytes must reach 80 GiB, or 60 GiB with the override. For example, 70
    // GiB free plus an image of 10 GiB less one byte falls one byte short. Two maximum values must
    // still pass rather than wrap around.
    const Case cases[] = {
        {80 * gib, 0, false, true},
        {80 * gib - 1, 0, false, false},
        {80 * gib - 1, 0, true, true},
        {60 * gib, 0, true, true},
        {60 * gib - 1, 0, true, false},
        {60 * gib - 1, 0, false, false},
        // The image's space counts only when it lies on the virtual Macs' volume (the caller decides).
        {70 * gib, 13 * gib, false, true},
        {70 * gib, 10 * gib - 1, false, false},
        {50 * gib, 10 * gib, true, true},
        {UINT64_MAX, UINT64_MAX, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.free << " + " << c.image << (c.override ? " override" : ""));
        EXPECT_EQ(AppModel::diskRuleAllows(c.free, c.image, c.override), c.allowed);
    }
}

TEST(DiskRuleTest, AnImageOnTheVirtualMacsVolumeCountsAndTheRefusalShowsTheFreeSpaceAlone)
{
    SetupFixture fixture(true);
    fixture.host.freeDiskBytes = 70 * gib;
    const auto model = fixture.make();
    const fs::path image = fixture.root / "images/big.ipsw";
    fs::create_directories(image.parent_path());
    {
        // Space really allocated: a hole would count as nothing.
        std::ofstream out(image, std::ios::binary);
        // Sixteen 1 MiB blocks make a 16 MiB image.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 16; ++i)
            out << block;
    }
    EXPECT_TRUE(AppModel::sameVolume(image, model->vmRoot()));
    // A path that does not exist yet still counts as being on the root's volume.
    EXPECT_TRUE(AppModel::sameVolume(fixture.root / "not/made/yet.ipsw", fixture.root.path()));
    EXPECT_FALSE(AppModel::sameVolume(image, "/proc/self"));
    // 70 GiB free with no image chosen is short of 80 GiB.
    EXPECT_FALSE(model->diskSpaceAllowsSetup());
    // 80 GiB less 8 MiB still fails on its own. Choosing the 16 MiB image on the same volume then
    // adds enough for it to pass.
    model->host.modify([](HostCapabilities& host) { host.freeDiskBytes = 80 * gib - (8 << 20); });
    EXPECT_FALSE(model->diskSpaceAllowsSetup());
    model->restoreImageURL.set(image);
    EXPECT_TRUE(model->diskSpaceAllowsSetup());

    // The install measures the host again; the text shows the free space alone, rounded down.
    fixture.host.freeDiskBytes = 51 * gib - 1;
    model->diskSpaceOverride.set(true);
    model->installVM();
    EXPECT_EQ(model->lastError.get(), "Ambrel needs about 80 GB free for the virtual Mac; this computer has 50 GB free. "
                                      "Free up space, then try again.");
    EXPECT_EQ(model->host->freeDiskBytes, fixture.host.freeDiskBytes);
    // After the refusal the driver is never asked to install.
    EXPECT_EQ(fixture.driver->installCalls, 0);
}

TEST(ChecksumTextTest, EachWayOfCheckingHasItsText)
{
    using Checksum = LocalRestoreImageInfo::Checksum;
    EXPECT_EQ(AppModel::checksumText(Checksum::verifiedCatalog("SHA-256")), "checksum matches Apple’s (SHA-256)");
    EXPECT_EQ(AppModel::checksumText(Checksum::verifiedSidecar()), "checksum matches the one saved at download");
    EXPECT_EQ(AppModel::checksumText(Checksum::notAvailable()), "no checksum published; the file’s contents were checked");
}

class DownloadFlowTest : public testing::Test {
protected:
    SetupFixture fixture {true};
    std::shared_ptr<AppModel> model;

    // Diagnostics are set before make(). The catalog entry and the consent are the two
    // preconditions a download needs.
    void makeModel(bool diagnostics)
    {
        fixture.diagnostics = diagnostics;
        model = fixture.make();
        model->catalogEntry.set(entry27());
        model->downloadConsent.set(true);
    }
};

TEST_F(DownloadFlowTest, ASuccessSetsTheImageLogsAndRecordsTheStepWhileDiagnosticsAreOn)
{
    std::atomic<bool> confirmedSeen = false;
    // The fake download reports progress in steps of 10 up to 1000 and returns a file inside the
    // folder it was given.
    fixture.download = [&](const RestoreImageEntry&, const fs::path& folder, bool confirmed,
                           const RestoreImageDownloader::Progress& progress) {
        confirmedSeen = confirmed;
        for (std::int64_t written = 0; written <= 1000; written += 10)
            progress(written, 1000);
        return folder / "UniversalMac_27.0_25A123_Restore.ipsw";
    };
    makeModel(true);
    model->downloadRestoreImage();
    // isDownloading is already true when the call returns. The work runs on until spinUntil sees
    // the flag clear.
    EXPECT_TRUE(model->isDownloading.get());
    // A second start while it runs does nothing.
    model->downloadRestoreImage();
    ASSERT_TRUE(spinUntil([&] { return !model->isDownloading.get(); }));
    EXPECT_TRUE(confirmedSeen);
    EXPECT_EQ(model->restoreImageURL.get(), model->restoreImagesFolder() / "UniversalMac_27.0_25A123_Restore.ipsw");
    // The images folder sits beside the virtual Macs' root.
    EXPECT_EQ(model->restoreImagesFolder(), model->vmRoot().parent_path() / "RestoreImages");
    EXPECT_EQ(model->downloadFraction.get(), 1.0);
    EXPECT_EQ(model->log->back(), "Downloaded macOS 27.0 from Apple.");
    EXPECT_EQ(SetupFixture::events(*model), std::vector<std::string> {"download/ok"});
}

TEST_F(DownloadFlowTest, AFailureClearsTheBarAndSaysWhyWithoutAnEventWhileDiagnosticsAreOff)
{
    // Progress with an unknown total is reported first, and the failure still clears the fraction.
    fixture.download = [](const RestoreImageEntry&, const fs::path&, bool, const RestoreImageDownloader::Progress& progress) -> fs::path {
        progress(5, -1);
        throw std::runtime_error("the network went away");
    };
    makeModel(false);
    model->downloadRestoreImage();
    ASSERT_TRUE(spinUntil([&] { return !model->isDownloading.get(); }));
    EXPECT_FALSE(model->downloadFraction.get());
    EXPECT_FALSE(model->restoreImageURL.get());
    EXPECT_EQ(model->lastError.get(), "Download failed: the network went away");
    EXPECT_EQ(model->log->back(), "Download failed: the network went away");
    EXPECT_TRUE(SetupFixture::events(*model).empty());
}

TEST_F(DownloadFlowTest, AFailureIsRecordedWithItsCodeWhileDiagnosticsAreOn)
{
    fixture.download = [](const RestoreImageEntry&, const fs::path&, bool, const RestoreImageDownloader::Progress&) -> fs::path {
        throw std::runtime_error("refused");
    };
    makeModel(true);
    model->downloadRestoreImage();
    ASSERT_TRUE(spinUntil([&] { return !model->isDownloading.get(); }));
    // The event name carries the failure code after the step and outcome.
    EXPECT_EQ(SetupFixture::events(*model), std::vector<std::string> {"download/fail/download_failed"});
}

TEST_F(DownloadFlowTest, NothingStartsWithoutEveryPreconditionAndNothingIsSaid)
{
    int calls = 0;
    fixture.download = [&](const RestoreImageEntry&, const fs::path& folder, bool, const RestoreImageDownloader::Progress&) {
        ++calls;
        return folder / "x.ipsw";
    };
    // Each case breaks one precondition on an otherwise ready model. In none of them may the
    // downloader be called, isDownloading change, a line be logged or an error be set.
    const std::vector<std::pair<const char*, std::function<void(AppModel&)>>> cases = {
        {"no consent", [](AppModel& m) { m.downloadConsent.set(false); }},
        {"no entry", [](AppModel& m) { m.catalogEntry.set(std::nullopt); }},
        {"checking a local image", [](AppModel& m) { m.localImageCheck.set(0.2); }},
        {"an image chosen", [](AppModel& m) { m.restoreImageURL.set(fs::path("/images/chosen.ipsw")); }},
        {"already downloading", [](AppModel& m) { m.isDownloading.set(true); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        makeModel(false);
        change(*model);
        const std::size_t lines = model->log->size();
        const bool wasDownloading = model->isDownloading.get();
        model->downloadRestoreImage();
        // processEvents lets queued work run before the checks, so a download begun after the call
        // returned would still be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(model->isDownloading.get(), wasDownloading);
        EXPECT_EQ(model->log->size(), lines);
        EXPECT_FALSE(model->lastError.get());
    }
}

class InstallFlowTest : public testing::Test {
protected:
    SetupFixture fixture {true};
};

TEST_F(InstallFlowTest, ASuccessEmptiesTheSetUpRecordAndASecondCallWhileItRunsIsIgnored)
{
    fixture.diagnostics = true;
    // The driver reports three fractions. The observer must see 0.0 first and 1.0 twice.
    fixture.driver->installFractions = {0.25, 0.5, 1.0};
    const auto model = fixture.make();
    ASSERT_FALSE(model->isSimulation.get());
    // A completion time is put into the setup record, so the test can see a successful install
    // empty it.
    model->state.modify([&](PersistedState& s) { s.guestSetup.completedAt = fixture.clock->now(); });
    model->restoreImageURL.set(fixture.root / "image.ipsw");
    std::vector<double> seen;
    const Subscription watch = model->installFraction.observe([&](const std::optional<double>& fraction) {
        if (fraction)
            seen.push_back(*fraction);
        // A click while the install runs.
        if (fraction == 0.5)
            model->installVM();
    });
    model->installVM();
    ASSERT_TRUE(spinUntil([&] { return !model->isInstalling(); }));
    EXPECT_EQ(fixture.driver->installCalls, 1);
    EXPECT_EQ(seen, (std::vector<double> {0.0, 0.25, 0.5, 1.0, 1.0}));
    EXPECT_EQ(model->state->guestSetup, GuestSetupRecord {});
    EXPECT_TRUE(model->vmInstalled.get());
    EXPECT_EQ(model->log->back(), "macOS installed in the virtual Mac. Next: its one-time setup (Virtual Mac → Start the "
                                  "virtual Mac for setup).");
    EXPECT_EQ(SetupFixture::events(*model), std::vector<std::string> {"install/ok"});
}

TEST_F(InstallFlowTest, AFailureKeepsTheImageForAnotherTry)
{
    fixture.diagnostics = true;
    fixture.driver->installFails = true;
    const auto model = fixture.make();
    model->restoreImageURL.set(fixture.root / "image.ipsw");
    model->installVM();
    ASSERT_TRUE(spinUntil([&] { return !model->isInstalling(); }));
    EXPECT_FALSE(model->installFraction.get());
    // The chosen image stays in place after a failed install, so another try can use it.
    EXPECT_EQ(model->restoreImageURL.get(), fixture.root / "image.ipsw");
    EXPECT_EQ(model->lastError.get(), "Install failed: The restore image is damaged.");
    EXPECT_EQ(SetupFixture::events(*model), std::vector<std::string> {"install/fail/install_failed"});
}

TEST_F(InstallFlowTest, SimulationInstallsNothing)
{
    // Built without the flag, the fixture gives a simulation model, in which installVM starts
    // nothing at all.
    SetupFixture simulated;
    const auto model = simulated.make();
    model->restoreImageURL.set(simulated.root / "image.ipsw");
    model->installVM();
    EXPECT_FALSE(model->installFraction.get());
    EXPECT_FALSE(model->isInstalling());
    EXPECT_EQ(simulated.driver->installCalls, 0);
}

TEST(LocalImageFlowTest, AnAcceptedImageBecomesTheOneToInstallAndARefusedOneSaysWhy)
{
    SetupFixture fixture(true);
    fixture.diagnostics = true;
    const auto model = fixture.make();
    const fs::path good = writeRestoreImage(fixture.root / "Downloads/good.ipsw", "27.0", LocalRestoreImage::minimumBytes);
    // This file is one byte below minimumBytes and is refused in the non-simulation model. The
    // file at exactly minimumBytes is accepted.
    const fs::path small = writeRestoreImage(fixture.root / "Downloads/small.ipsw", "27.0", LocalRestoreImage::minimumBytes - 1);
    // A download fraction left over must be cleared once a local image is accepted.
    model->downloadFraction.set(0.4);

    EXPECT_FALSE(await(model->useLocalRestoreImage(small)));
    EXPECT_FALSE(model->localImage.get());
    ASSERT_TRUE(model->lastError.get());
    EXPECT_TRUE(model->lastError.get()->starts_with("Ambrel can’t use this restore image: ")) << *model->lastError.get();
    EXPECT_FALSE(model->localImageCheck.get());

    EXPECT_TRUE(await(model->useLocalRestoreImage(good)));
    ASSERT_TRUE(model->localImage.get());
    EXPECT_EQ(model->restoreImageURL.get(), good);
    EXPECT_FALSE(model->downloadFraction.get());
    EXPECT_FALSE(model->localImageCheck.get());
    EXPECT_EQ(model->log->back(), "Restore image good.ipsw: " + model->localImage.get()->summary()
                                      + " — no checksum published; the file’s contents were checked.");
    // Accepting a local image records the download step as skipped.
    EXPECT_EQ(SetupFixture::events(*model), std::vector<std::string> {"download/skipped"});
}

TEST(LocalImageFlowTest, SimulationChecksAnyImageSizeButInstallsNothingAndASecondCheckIsRefused)
{
    SetupFixture fixture;
    const auto model = fixture.make();
    const fs::path image = writeRestoreImage(fixture.root / "Downloads/tiny.ipsw");
    // A check already under way makes the new one fail at once and leaves the running fraction
    // untouched.
    model->localImageCheck.set(0.5);
    EXPECT_FALSE(await(model->useLocalRestoreImage(image)));
    EXPECT_EQ(model->localImageCheck.get(), 0.5);
    model->localImageCheck.set(std::nullopt);

    EXPECT_TRUE(await(model->useLocalRestoreImage(image)));
    EXPECT_TRUE(model->localImage.get());
    // In simulation the image is accepted but not made the image to install.
    EXPECT_FALSE(model->restoreImageURL.get());
}

TEST(LocalImageFlowTest, TheSearchPublishesTheLargestFirst)
{
    SetupFixture fixture;
    const auto model = fixture.make();
    // One image is in the home Downloads folder and a larger one under media. The larger must be
    // listed first.
    writeRestoreImage(Folders::home() / "Downloads/a.ipsw", "27.0", 1000);
    writeRestoreImage(fixture.root / "media/Archive/RestoreImages/b.ipsw", "27.0", 5000);
    model->findLocalRestoreImages();
    ASSERT_TRUE(spinUntil([&] { return model->localImageCandidates->size() == 2; }));
    EXPECT_EQ(model->localImageCandidates->front(), fixture.root / "media/Archive/RestoreImages/b.ipsw");
}

TEST(RestoreImagePlaceTest, AVolumeIsNamedAndOtherFoldersAreShortened)
{
    TempFolder root;
    const fs::path home = root / "home";
    const std::vector<fs::path> mounts = {root / "media/me", root / "run/media/me"};
    const fs::path archive = root / "media/me/Archive/Images/big.ipsw";
    fs::create_directories(archive.parent_path());
    writeText(archive, "");
    // 16,843,000,000 bytes shows as 16.8 GB, in decimal gigabytes. The volume named is the folder
    // just below the mount, "Archive".
    fs::resize_file(archive, 16'843'000'000);
    writeText(home / "Downloads/small.ipsw", "x");
    EXPECT_EQ(RestoreImagePlace::whereText(archive, mounts, home), "16.8 GB · on “Archive”");
    // A one-byte file shows 0.0 GB, and a folder under home is shortened with "~".
    EXPECT_EQ(RestoreImagePlace::whereText(home / "Downloads/small.ipsw", mounts, home), "0.0 GB · ~/Downloads");
    // A path outside the mounts and home, even one that does not exist, shows its full parent
    // folder.
    EXPECT_EQ(RestoreImagePlace::whereText(root / "elsewhere/gone.ipsw", mounts, home),
              "0.0 GB · " + (root / "elsewhere").string());
    // A file right in the mount root has no volume below it.
    writeText(root / "media/me/loose.ipsw", "");
    EXPECT_EQ(RestoreImagePlace::whereText(root / "media/me/loose.ipsw", mounts, home),
              "0.0 GB · " + (root / "media/me").string());
}

} // namespace
} // namespace amb::test
