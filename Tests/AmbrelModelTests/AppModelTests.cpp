/*
 * Tests the app model against a fresh ModelFixture per case, building it with make() after the
 * fixture's files, failures and environment are prepared. The tests cover how the state file found
 * at start decides whether saves write, and the simulation mode forced in memory only. They also
 * cover preview mode, save refusals that log one line, the 200-line log cap, the volume asked for
 * free space, session error and setup hooks, and which folders get 0700 permissions.
 */
#include "ModelFixture.h"

#include "AmbCore/Model/StateStore.h"
#include "AmbVM/VMGuestBackend.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// This is the start of the log line for a state file that could not be read at launch; the test
// appends the path and the rest of the sentence.
const std::string settingsChangeLine = "Settings were not saved: Ambrel couldn't read ";

// Collects the files in the folder whose names begin with "state.unreadable-"; the damaged case
// expects exactly one.
std::vector<fs::path> setAside(const fs::path& folder)
{
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("state.unreadable-"))
            copies.push_back(entry.path());
    return copies;
}

// What the start makes of each kind of state file, and what the first save does with it.
TEST(AppModelStartTest, TheStateFileAsFoundDecidesWhetherSavesWrite)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<StateStore::LoadOutcome> forced;
        bool readFailed;
        bool saveWrites;
    };
    // Both a missing file and damaged JSON start from default state and let the save write. An
    // injected readError marks the read as failed, leaves the file untouched and logs one line.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, false, true},
        {"damaged", "{not json", std::nullopt, false, true},
        // CI runs as root, which reads any file: the read error is injected.
        {"unreadable", "{\"onboardingDone\": true}", StateStore::LoadOutcome::readError, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture fixture;
        if (c.file)
            writeText(fixture.stateFile(), *c.file);
        // The forced outcome is set before make() so that the load at start sees it.
        fixture.forcedOutcome = c.forced;
        const auto model = fixture.make();
        EXPECT_EQ(model->stateReadFailed(), c.readFailed);
        // This is false even in the unreadable case, whose file says true: a file that failed to
        // read contributes nothing to the state.
        EXPECT_FALSE(model->state->onboardingDone);
        EXPECT_EQ(model->store().url, fixture.stateFile());
        if (std::string(c.name) == "damaged")
            EXPECT_EQ(setAside(fixture.dataFolder()).size(), 1u);

        model->state.modify([](PersistedState& s) { s.onboardingDone = true; });
        model->save();
        if (c.saveWrites) {
            const auto saved = StateStore::decode(readText(fixture.stateFile()));
            ASSERT_TRUE(saved);
            EXPECT_TRUE(saved->onboardingDone);
            // A successful save also leaves the data folder at 0700 and logs nothing.
            EXPECT_EQ(permissions(fixture.dataFolder()), 0700u);
            EXPECT_TRUE(model->log->empty());
        } else {
            // A refused save leaves the file byte for byte as it was found.
            EXPECT_EQ(readText(fixture.stateFile()), *c.file);
            ASSERT_FALSE(model->log->empty());
            EXPECT_EQ(model->log->back(), settingsChangeLine + fixture.stateFile().string() +
                                              " at launch and won't overwrite it. Check its permissions, then restart "
                                              "Ambrel.");
        }
    }
}

TEST(AppModelStartTest, SimulationIsForcedInMemoryOnlyOnAHostWithoutAppleSilicon)
{
    ModelFixture fixture;
    const std::string file = "{\"settings\": {\"simulationMode\": false, \"cpuCount\": 3}}";
    writeText(fixture.stateFile(), file);
    const auto model = fixture.make();
    // Simulation is true in memory although the file says false, while the other settings, such as
    // cpuCount 3, come from the file.
    EXPECT_TRUE(model->state->settings.simulationMode);
    EXPECT_EQ(model->state->settings.cpuCount, 3);
    EXPECT_TRUE(model->isSimulation.get());
    EXPECT_EQ(model->backend(), fixture.simulation);
    // Forcing the mode at start writes nothing.
    EXPECT_EQ(readText(fixture.stateFile()), file);
    // The session reads the file, not the state in memory.
    model->setSimulation(false);
    EXPECT_EQ(readText(fixture.stateFile()), file);
    // Only an explicit save writes, and it writes the in-memory value, true, even after
    // setSimulation(false).
    model->save();
    EXPECT_TRUE(StateStore::decode(readText(fixture.stateFile()))->settings.simulationMode);
}

TEST(AppModelStartTest, APreviewWritesNothingAndLeavesFoldersAlone)
{
    ModelFixture fixture;
    // In preview mode the model is read-only: a save creates no state file and logs nothing, the
    // folder keeps its 0755 and no observation hook is installed on the session.
    fixture.preview = true;
    fs::create_directories(fixture.dataFolder());
    fs::permissions(fixture.dataFolder(), fs::perms(0755));
    const auto model = fixture.make();
    EXPECT_TRUE(model->readOnly);
    model->state.modify([](PersistedState& s) { s.onboardingDone = true; });
    model->save();
    EXPECT_FALSE(fs::exists(fixture.stateFile()));
    EXPECT_TRUE(model->log->empty());
    EXPECT_EQ(permissions(fixture.dataFolder()), 0755u);
    EXPECT_FALSE(model->session()->onObservation);
}

TEST(AppModelSaveTest, EachRefusalSaysWhyInOneLogLineAndKeepsTheStateInMemory)
{
    struct Case {
        const char* name;
        std::optional<std::string> failure;
        bool writerHeld;
        std::string line;
    };
    // With the writer held, a failing write logs the system error. Without it the model is locked
    // out, and the save is refused with a line naming the other process.
    const Case cases[] = {
        {"write fails", "No space left on device", true, "Could not save settings: No space left on device"},
        {"Ambrel is open", std::nullopt, false, "Settings were not saved: Ambrel is open in another process, which alone writes "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture fixture;
        fixture.saveFailure = c.failure;
        fixture.writerHeld = c.writerHeld;
        const auto model = fixture.make();
        // The model reports itself locked out exactly when the fixture does not hold the writer.
        EXPECT_EQ(model->stateLockedOut(), !c.writerHeld);
        model->state.modify([](PersistedState& s) { s.onboardingDone = true; });
        model->save();
        // Neither refusal creates the file, the change stays in memory, and exactly one log line
        // explains why.
        EXPECT_FALSE(fs::exists(fixture.stateFile()));
        EXPECT_TRUE(model->state->onboardingDone);
        ASSERT_EQ(model->log->size(), 1u);
        EXPECT_TRUE(model->log->back().starts_with(c.line)) << model->log->back();
    }
}

TEST(AppModelLogTest, KeepsTheNewest200Lines)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    for (int i = 1; i <= 201; ++i)
        model->note("line " + std::to_string(i));
    ASSERT_EQ(model->log->size(), 200u);
    EXPECT_EQ(model->log->front(), "line 2");
    EXPECT_EQ(model->log->back(), "line 201");
}

TEST(AppModelStartTest, FreeSpaceIsReadOnTheVolumeOfTheVirtualMacs)
{
    ModelFixture fixture;
    fs::create_directories(fixture.root / "disks/vms");
    // The VM root points at folders that do not exist yet. Free space is then asked on the nearest
    // existing ancestor, disks/vms, while vmRoot keeps the configured path.
    fixture.environment["AMBREL_VM_ROOT"] = (fixture.root / "disks/vms/not-yet/made").string();
    const auto model = fixture.make();
    EXPECT_EQ(fixture.volumeAsked, fixture.root / "disks/vms");
    EXPECT_EQ(model->vmRoot(), fixture.root / "disks/vms/not-yet/made");
}

TEST(AppModelSessionTest, TheGuestRunningRefreshesTheStatusWithoutAdvancingSimulationSetUp)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    ASSERT_TRUE(spinUntil([&] { return model->agentStatus.get().has_value(); }));
    // A running guest refreshes agentStatus, but the setup record stays default and no state file
    // is written.
    EXPECT_EQ(model->state->guestSetup, GuestSetupRecord {});
    EXPECT_FALSE(fs::exists(fixture.stateFile()));
    await(model->session()->stop(std::chrono::seconds(1)));
}

TEST(AppModelSessionTest, TheSessionsErrorReachesTheBannerAndItsClearingDoesNot)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    // The start failure is set only after make(), so it hits the first ensureStarted.
    fixture.simulation->failStart = true;
    EXPECT_THROW(await(model->session()->ensureStarted()), std::exception);
    ASSERT_TRUE(model->session()->lastError());
    EXPECT_EQ(model->lastError.get(), model->session()->lastError());
    // Once the banner is cleared by hand, the successful restart below leaves it empty.
    model->lastError.set(std::nullopt);
    fixture.simulation->failStart = false;
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    EXPECT_FALSE(model->lastError.get());
    await(model->session()->stop(std::chrono::seconds(1)));
}

TEST(AppModelFoldersTest, OnlyFoldersAmbrelMadeAreTightenedAndNeverThroughALink)
{
    ModelFixture fixture;
    const fs::path support = Folders::applicationSupport();
    const fs::path outside = fixture.root / "outside";
    const fs::path userRoot = Folders::home() / "VMs";
    for (const fs::path& folder : {support / "Ambrel/VMs", outside, userRoot}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
    }
    fs::permissions(support / "Ambrel", fs::perms(0755));
    // Shared is a symlink to a folder outside the support tree; only folders inside that tree
    // should be tightened.
    fs::create_directory_symlink(outside, support / "Ambrel/Shared");
    fixture.environment["AMBREL_VM_ROOT"] = userRoot.string();
    const auto model = fixture.make();

    // The Ambrel support folders go to 0700, while the linked outside folder and the user's own VM
    // root keep 0755, and no Ambrel-dev folder is made.
    EXPECT_EQ(permissions(support / "Ambrel"), 0700u);
    EXPECT_EQ(permissions(support / "Ambrel/VMs"), 0700u);
    EXPECT_EQ(permissions(outside), 0755u);
    EXPECT_EQ(permissions(userRoot), 0755u);
    EXPECT_FALSE(fs::exists(support / "Ambrel-dev"));
}

TEST(AppModelSetupTest, SetUpEventsMoveTheRecordForwardOnly)
{
    ModelFixture fixture;
    // The guest tools package is placed under share/ambrel before make().
    writeText(fixture.root / "share/ambrel/Ambrel Guest Tools.pkg", "package");
    const auto model = fixture.make();
    const auto hook = model->session()->onSetupEvent;
    ASSERT_TRUE(hook);

    // The first booted event sets firstBootAt, and guestToolsOfferedAt equals it.
    hook(GuestSession::SetupEvent::booted);
    const auto firstBoot = model->state->guestSetup.firstBootAt;
    ASSERT_TRUE(firstBoot);
    EXPECT_EQ(model->state->guestSetup.guestToolsOfferedAt, firstBoot);
    fixture.clock->advance(std::chrono::seconds(90));
    // A second boot 90 seconds later keeps firstBootAt but moves guestToolsOfferedAt to
    // firstBootAt plus 90 s.
    hook(GuestSession::SetupEvent::booted);
    EXPECT_EQ(model->state->guestSetup.firstBootAt, firstBoot);
    EXPECT_EQ(*model->state->guestSetup.guestToolsOfferedAt, *firstBoot + std::chrono::seconds(90));

    hook(GuestSession::SetupEvent::agentHello);
    const auto hello = model->state->guestSetup.agentFirstHelloAt;
    ASSERT_TRUE(hello);
    fixture.clock->advance(std::chrono::seconds(5));
    // A repeated hello keeps the first hello time.
    hook(GuestSession::SetupEvent::agentHello);
    EXPECT_EQ(model->state->guestSetup.agentFirstHelloAt, hello);
    // Each event saves.
    const auto saved = StateStore::decode(readText(fixture.stateFile()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->guestSetup, model->state->guestSetup);
}

} // namespace
} // namespace amb::test
