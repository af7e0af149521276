/*
 * Tests how the application model chooses between the simulation backend and a virtual Mac, and
 * what a virtual Mac backend creates and reads. Each case builds a fresh fixture over its own
 * root, so bundles and state files never carry over from one case to the next. AppleSiliconFixture
 * marks the fake host as Apple silicon and points AMBREL_VM_ROOT at root/vms, the folder where
 * bundle() looks for the bundle named Ambrel. The switch tests call setSimulation and then check
 * both the persisted setting and which backend object the model ends up holding.
 */
#include "ModelFixture.h"

#include "AmbVM/VMGuestBackend.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t gib = VMConfigSpec::gib;

struct AppleSiliconFixture : ModelFixture {
    AppleSiliconFixture()
    {
        host.isAppleSilicon = true;
        // Sets the VM root to the same folder that bundle() reads, so a bundle the backend makes
        // is visible to bundle().exists() and readConfig().
        environment["AMBREL_VM_ROOT"] = (root / "vms").string();
    }
    fs::path stateFile() const { return Folders::dataFolder(true) / "state.json"; }
    VMBundle bundle() const { return VMBundle::named("Ambrel", root / "vms"); }
};

TEST(BackendChoiceTest, OnlyTheSettingsAndTheHostChooseTheBackend)
{
    struct Case {
        const char* name;
        bool appleSilicon;
        bool simulationMode;
        bool simulated;
    };
    // Only Apple silicon with Simulation off gives a real backend; the other two cases are
    // simulated, and a bundle exists on disk exactly when the backend is not simulated.
    const Case cases[] = {
        {"Apple silicon, Simulation on", true, true, true},
        {"no Apple silicon, Simulation off", false, false, true},
        {"Apple silicon, Simulation off", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppleSiliconFixture fixture;
        fixture.host.isAppleSilicon = c.appleSilicon;
        AmbrelSettings settings;
        settings.simulationMode = c.simulationMode;
        // No state store is passed, so only the settings and the host can decide.
        const auto backend = AppModel::makeBackend(settings, std::nullopt, fixture.world());
        EXPECT_EQ(backend->isSimulation(), c.simulated);
        EXPECT_EQ(fixture.bundle().exists(), !c.simulated);
    }
}

TEST(BackendChoiceTest, AMissingVirtualMacIsCreatedFromTheSettingsWithMemoryTheHostCanGive)
{
    struct Case {
        std::int64_t memoryGB;
        std::uint64_t bytes;
    };
    // The host has 16 GB and keeps 4 for itself.
    const Case cases[] = {{8, 8 * gib}, {-5, 4 * gib}, {1'000'000'000'000, 12 * gib}};
    // With 16 GB and 4 kept: 8 fits and stays 8 GiB, -5 is raised to 4 GiB, and the huge request
    // is capped at 16 - 4 = 12 GiB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memoryGB);
        AppleSiliconFixture fixture;
        AmbrelSettings settings;
        settings.cpuCount = 6;
        settings.memoryGB = c.memoryGB;
        settings.idleSuspendMinutes = 25;
        const auto backend = AppModel::makeBackend(settings, StateStore {fixture.stateFile()}, fixture.world());
        // The cast succeeding shows that default settings pick the virtual Mac on this host.
        ASSERT_TRUE(std::dynamic_pointer_cast<VMGuestBackend>(backend));
        const VMConfigSpec config = fixture.bundle().readConfig();
        EXPECT_EQ(config.name, "Ambrel");
        EXPECT_EQ(config.cpuCount, 6);
        EXPECT_EQ(config.memoryBytes, c.bytes);
        // Disk and display sizes are not taken from the settings; they are the same for every
        // case.
        EXPECT_EQ(config.diskBytes, 80 * gib);
        EXPECT_EQ(config.displayWidth, 1920);
        EXPECT_EQ(config.displayHeight, 1200);
        EXPECT_EQ(config.displayPPI, 144);
        EXPECT_EQ(config.idleSuspendMinutes, 25);
        EXPECT_EQ(fs::path(config.sharedFolderPath), fixture.root / "Shared");
        // createdAt comes from the fixture's clock, so the exact time can be compared.
        EXPECT_EQ(config.createdAt, fixture.clock->now());
    }
}

TEST(BackendChoiceTest, TheVirtualMacReadsItsResourcesFromTheStateFileEachTime)
{
    AppleSiliconFixture fixture;
    const StateStore store {fixture.stateFile()};
    const auto backend =
        std::dynamic_pointer_cast<VMGuestBackend>(AppModel::makeBackend({}, store, fixture.world()));
    ASSERT_TRUE(backend);
    PersistedState state;
    state.settings.cpuCount = 5;
    state.settings.memoryGB = 9;
    store.save(state);
    // desiredResources hands back a callable; calling it after the save shows the state file is
    // read at call time, not when the backend was made.
    EXPECT_EQ(backend->desiredResources()(), (DesiredResources {5, 9}));
}

TEST(BackendChoiceTest, GuestSettingsComeFromTheExistingVirtualMac)
{
    struct Case {
        std::uint64_t memoryBytes;
        std::int64_t memoryGB;
    };
    // 12884901888 is exactly 12 GiB; one byte less gives 11, so memoryGB is the bundle's bytes
    // rounded down to whole GiB.
    for (const Case c : {Case {12884901888, 12}, Case {12884901887, 11}}) {
        AppleSiliconFixture fixture;
        VMConfigSpec config = AppModel::defaultConfig({}, fixture.root / "vms", fixture.host, fixture.clock->now());
        config.cpuCount = 6;
        config.memoryBytes = c.memoryBytes;
        fixture.bundle().create(config);
        // The state file asks for 2 CPUs and 30 GB; guestSettings ignores both in favour of the
        // bundle, while the state keeps its own 2.
        writeText(fixture.stateFile(), "{\"settings\": {\"cpuCount\": 2, \"memoryGB\": 30}}");
        const auto model = fixture.make();
        EXPECT_FALSE(model->isSimulation.get());
        EXPECT_FALSE(model->vmInstalled.get());
        // A created bundle gives a vmSpec even while vmInstalled stays false.
        ASSERT_TRUE(model->vmSpec.get());
        EXPECT_EQ(model->guestSettings().cpuCount, 6);
        EXPECT_EQ(model->guestSettings().memoryGB, c.memoryGB);
        EXPECT_EQ(model->state->settings.cpuCount, 2);
    }
}

TEST(SimulationSwitchTest, CannotBeTurnedOffOnAHostWithoutAppleSilicon)
{
    // The plain fixture's host is not Apple silicon, so switching off is refused: the setting
    // stays on, no state file is written and the simulation backend remains.
    ModelFixture fixture;
    const auto model = fixture.make();
    model->setSimulation(false);
    spinUntil([] { return true; });
    EXPECT_TRUE(model->state->settings.simulationMode);
    EXPECT_FALSE(fs::exists(fixture.stateFile()));
    EXPECT_EQ(model->backend(), fixture.simulation);
}

TEST(SimulationSwitchTest, TheNewestSwitchWinsWhicheverFinishesLast)
{
    AppleSiliconFixture fixture;
    writeText(fixture.stateFile(), "{\"settings\": {\"simulationMode\": true}}");
    const auto model = fixture.make();
    ASSERT_EQ(model->backend(), fixture.simulation);
    // A running guest whose stop is held: both switches wait for it.
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    // With stops and starts held, each switch must wait for the running guest, so all three
    // requests are pending at once.
    fixture.simulation->holdStops = true;
    fixture.simulation->holdStarts();
    model->setSimulation(false);
    model->setSimulation(true);
    model->setSimulation(false);
    // The setting follows the newest request at once, while isSimulation still reports the backend
    // in use until the held stop is released.
    EXPECT_FALSE(model->state->settings.simulationMode);
    EXPECT_TRUE(model->isSimulation.get());
    fixture.simulation->release();
    ASSERT_TRUE(spinUntil([&] { return model->backend() == fixture.virtualMac; }));
    EXPECT_FALSE(model->isSimulation.get());
    EXPECT_FALSE(StateStore::decode(readText(fixture.stateFile()))->settings.simulationMode);
}

} // namespace
} // namespace amb::test
