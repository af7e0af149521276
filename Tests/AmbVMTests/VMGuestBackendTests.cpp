/*
 * Exercises VMGuestBackend through two constructors. The two-argument one is expected to refuse
 * every operation with a localized unsupportedHost error and write nothing. The one taking a
 * Platform drives test::FakeVirtualMachineDriver. TestMainThread runs main-thread work on a serial
 * queue and counts the hops, so tests can tell which calls move onto it. The working tests create
 * a bundle and mark it installed by touching files. They then follow install, start, suspend,
 * resume, stop and setup boot through what the fake driver records (starts, waits, saves) and
 * through the bundle files left behind.
 */
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/SerialQueue.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/BackendError.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/WireConnection.h"
#include "AmbVM/VMGuestBackend.h"
#include "FakeVirtualMachineDriver.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/socket.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uint64_t gib = VMConfigSpec::gib;
// Compared literally, so it must match the backend's English text character for character,
// including the typographic apostrophe.
const std::string unsupportedEnglish = "This computer can’t run the Ambrel virtual Mac, which needs a Mac with Apple "
                                       "silicon; Simulation mode lets you try the flow.";

// A stand-in for the application's main thread: its own thread, which records every hop onto it.
class TestMainThread : public MainThreadExecutor {
public:
    // Counts the call first, then runs the work synchronously on the queue's own thread, so the
    // caller blocks until it finishes. The Watching test relies on an exception thrown by the work
    // reaching the caller.
    void runAndWait(const std::function<void()>& work) override
    {
        ++hops;
        queue_.sync(work);
    }
    // True only on the queue's thread; the driver hook and the progress checks use it.
    bool isCurrent() const { return queue_.isCurrent(); }
    int hops = 0;

private:
    SerialQueue queue_ {"test.main"};
};

// The shared folder comes from the bundle so the config matches what the bundle expects; createdAt
// is midnight of a fixed day.
VMConfigSpec configFor(const VMBundle& bundle)
{
    return {"Ambrel", 4, 8 * gib, VMConfigSpec::defaultDiskBytes, 1920, 1200, 144,
            bundle.expectedSharedFolder().string(), std::nullopt, 10, sys_days{2026y / January / 5}};
}

// Creates the parent folders, then a one-byte file; the tests use such files only for their
// presence.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Every item below a folder with its size, to see that nothing was written.
std::vector<std::pair<std::string, std::uintmax_t>> snapshot(const fs::path& folder)
{
    // Sorted, so two snapshots compare equal whatever the iteration order; folders count with size
    // 0.
    std::vector<std::pair<std::string, std::uintmax_t>> items;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        items.emplace_back(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
    std::sort(items.begin(), items.end());
    return items;
}

// Passes only if the call throws a BackendError of kind unsupportedHost with the English text; any
// other exception escapes and fails the test.
void expectUnsupported(const std::function<void()>& call, const char* what)
{
    try {
        call();
        ADD_FAILURE() << what << " did not fail";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.kind(), BackendError::Kind::unsupportedHost) << what;
        EXPECT_EQ(error.description(), unsupportedEnglish) << what;
    }
}

// Returns the kind of the BackendError the call throws and copies its description into text when
// one is given. If nothing is thrown, it records a failure and returns failed so the caller can
// carry on.
BackendError::Kind failureKind(const std::function<void()>& call, std::string* text = nullptr)
{
    try {
        call();
    } catch (const BackendError& error) {
        if (text)
            *text = error.description();
        return error.kind();
    }
    ADD_FAILURE() << "no BackendError";
    return BackendError::Kind::failed;
}

// A link over one end of a socket pair; `peer` keeps the other end open.
std::shared_ptr<AgentLink> fakeLink(UniqueFd& peer, const char* label)
{
    int fds[2];
    // A connected Unix stream pair gives the link real descriptors without any network. fds[0]
    // goes to the link and fds[1] to peer; on failure errno is thrown and peer is left untouched.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    peer = UniqueFd(fds[1]);
    return AgentLink::make(ControlChannel::make(WireConnection::make(UniqueFd(fds[0]), label)), Hello {});
}

// Uses the two-argument constructor; the bundle lives under temp/data/VMs and exists on disk only
// once a test calls create.
class UnsupportedHost : public ::testing::Test {
protected:
    test::TempFolder temp;
    const VMBundle bundle = VMBundle::named("Ambrel", temp / "data/VMs");
    std::shared_ptr<TestMainThread> mainThread = std::make_shared<TestMainThread>();
};

TEST_F(UnsupportedHost, EveryOperationRefusesAndNothingIsWritten)
{
    // The bundle is written before the snapshot, so only writes made by the backend could change
    // it.
    bundle.create(configFor(bundle));
    const auto before = snapshot(temp.path());
    VMGuestBackend backend(bundle, mainThread);

    int progressCalls = 0;
    const auto textProgress = [&](const std::string&) { ++progressCalls; };
    expectUnsupported([&] { backend.start(textProgress); }, "start");
    expectUnsupported([&] { backend.suspend(); }, "suspend");
    expectUnsupported([&] { backend.bootForSetup(temp / "Ambrel Guest Tools.pkg", textProgress); }, "bootForSetup");
    expectUnsupported([&] { backend.waitForAgent(seconds(14400)); }, "waitForAgent");
    expectUnsupported([&] { backend.install(temp / "restore.ipsw", [&](double) { ++progressCalls; }); }, "install");
    // install is the only refusing call that hops to the main thread; start, suspend, bootForSetup
    // and waitForAgent refuse on the calling thread.
    EXPECT_EQ(mainThread->hops, 1) << "install refuses on the main thread";
    EXPECT_EQ(progressCalls, 0);

    // stop and the queries do not throw on this branch; they give inert answers.
    backend.stop();
    EXPECT_FALSE(backend.isRunning());
    EXPECT_FALSE(backend.isSimulation());
    EXPECT_EQ(backend.displayName(), "Virtual Mac (needs Apple silicon)");
    EXPECT_EQ(backend.debugView(), nullptr);

    // Even with a user folder set, nothing is shared and no path maps into the guest, whether it
    // lies in the shared folder, a user folder or elsewhere.
    const fs::path share = backend.sharedFolder();
    backend.setUserFolders({{"Documents", (temp / "Documents").string()}});
    EXPECT_TRUE(backend.sharedEntries().empty());
    for (const fs::path& file : {share / "a.txt", temp / "Documents/b.txt", fs::path("/etc/hosts")})
        EXPECT_EQ(backend.guestPath(file), std::nullopt) << file;

    // Refusals, stop and setUserFolders leave the same paths with the same sizes.
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(UnsupportedHost, InstallFailsOnlyAfterTheHopToTheMainThread)
{
    VMGuestBackend backend(bundle, mainThread);
    bool failedOnMainThread = false;
    // The refusal is raised by the work that runs on the main thread; wrap the executor to see where.
    class Watching : public MainThreadExecutor {
    public:
        Watching(std::shared_ptr<TestMainThread> inner, bool& flag) : inner_(std::move(inner)), flag_(flag) {}
        // Wraps the work so that a BackendError is caught where it is raised. It records whether
        // that happened on the queue's thread, then rethrows so expectUnsupported still sees the
        // error.
        void runAndWait(const std::function<void()>& work) override
        {
            inner_->runAndWait([&] {
                try {
                    work();
                } catch (const BackendError&) {
                    flag_ = inner_->isCurrent();
                    throw;
                }
            });
        }

    private:
        std::shared_ptr<TestMainThread> inner_;
        bool& flag_;
    };
    VMGuestBackend watched(bundle, std::make_shared<Watching>(mainThread, failedOnMainThread));
    expectUnsupported([&] { watched.install(temp / "restore.ipsw", [](double) { ADD_FAILURE() << "progress"; }); },
                      "install");
    EXPECT_TRUE(failedOnMainThread);
    // No bundle was created here, and the refused install must not create even the data folder.
    EXPECT_FALSE(fs::exists(temp / "data"));
}

TEST_F(UnsupportedHost, SharedFolderIsBesideTheRoot)
{
    VMGuestBackend backend(bundle, mainThread);
    // The shared folder sits at data/Shared, beside the VMs root rather than inside the bundle.
    EXPECT_EQ(backend.sharedFolder(), temp / "data/Shared");
    VMConfigSpec config = configFor(bundle);
    config.sharedFolderPath = "/tmp/elsewhere";
    // create replaces the path in the given config with the expected shared folder, so
    // /tmp/elsewhere is never stored.
    bundle.create(config);
    EXPECT_EQ(bundle.readConfig().sharedFolderPath, backend.sharedFolder().string());
}

TEST_F(UnsupportedHost, DesiredResourcesAreKeptButNeverAsked)
{
    VMGuestBackend backend(bundle, mainThread);
    // No source has been set, so the stored function is empty.
    EXPECT_FALSE(backend.desiredResources());
    int asked = 0;
    backend.setDesiredResources([&asked] {
        ++asked;
        return DesiredResources {6, 12};
    });
    expectUnsupported([&] { backend.start(nullptr); }, "start");
    expectUnsupported([&] { backend.bootForSetup(std::nullopt, nullptr); }, "bootForSetup");
    // The refused starts never consulted the source.
    EXPECT_EQ(asked, 0);
    // The stored function is the one that was set.
    EXPECT_EQ(backend.desiredResources()(), (DesiredResources {6, 12}));
    EXPECT_EQ(asked, 1);
}

TEST_F(UnsupportedHost, RefusalIsInTheUsersLanguage)
{
    VMGuestBackend backend(bundle, mainThread);
    for (const char* language : {"de", "fr", "es", "it"}) {
        Localization::setLanguage(language);
        try {
            backend.start(nullptr);
            ADD_FAILURE() << language;
        } catch (const BackendError& error) {
            // The refusal follows the current language through unsupportedMessage, and differs
            // from the English text in each of these languages.
            EXPECT_EQ(error.description(), VMGuestBackend::unsupportedMessage()) << language;
            EXPECT_NE(error.description(), unsupportedEnglish) << language;
        }
        EXPECT_NE(backend.displayName(), "Virtual Mac (needs Apple silicon)") << language;
    }
    // The language is process-wide, so it is reset to English for the tests that follow.
    Localization::setLanguage("en");
}

// The working branch, as its callers see it, against a fake virtual machine.
class WorkingHost : public ::testing::Test {
protected:
    // The driver learns how to tell whether it runs on the test main thread, and holds a link over
    // a socket pair to hand back when the backend waits for the agent.
    void SetUp() override
    {
        bundle.create(configFor(bundle));
        driver->onMainThread = [main = mainThread] { return main->isCurrent(); };
        driver->agentLink = fakeLink(peer, "fake");
    }
    // Closes whatever link the driver holds, so a test that replaces agentLink must leave a
    // non-null one.
    void TearDown() override { driver->agentLink->close(); }

    VMGuestBackend makeBackend(VMGuestBackend::GuestToolsStager stager = nullptr)
    {
        VMGuestBackend::Platform platform;
        platform.driver = driver;
        platform.stageGuestTools = std::move(stager);
        // The fitting expectations below treat this host as having 8 CPUs and 16 GB.
        platform.host = [] { return HostCapabilities {true, 15, 8, 16 * gib, 100 * gib}; };
        // The default agent wait, which start hands to the driver as 30.0 seconds.
        platform.agentTimeout = seconds(30);
        return VMGuestBackend(bundle, std::move(platform), mainThread);
    }

    // Creates the hardware model and the installed-marker files, which these tests treat as an
    // installed bundle.
    void markInstalled()
    {
        touch(bundle.hardwareModel());
        touch(bundle.installedMarker());
    }

    test::TempFolder temp;
    const VMBundle bundle = VMBundle::named("Ambrel", temp / "data/VMs");
    std::shared_ptr<TestMainThread> mainThread = std::make_shared<TestMainThread>();
    std::shared_ptr<test::FakeVirtualMachineDriver> driver = std::make_shared<test::FakeVirtualMachineDriver>();
    UniqueFd peer;
};

TEST_F(WorkingHost, InstallReportsFiniteFractionsOnTheMainThread)
{
    auto backend = makeBackend();
    // NaN and infinity are dropped, 1.5 is clamped to 1 and -0.5 to 0, so the callback sees 0,
    // 0.25, 1, 0, 1.
    driver->installFractions = {0.0, 0.25, NAN, INFINITY, 1.5, -0.5, 1.0};
    std::vector<double> seen;
    bool allOnMain = true;
    backend.install(temp / "restore.ipsw", [&](double fraction) {
        seen.push_back(fraction);
        allOnMain = allOnMain && mainThread->isCurrent();
    });
    EXPECT_EQ(seen, (std::vector<double> {0.0, 0.25, 1.0, 0.0, 1.0}));
    EXPECT_TRUE(allOnMain);
    // The driver's own install also ran on the main thread, as its onMainThread hook reported.
    EXPECT_TRUE(driver->installRanOnMainThread);
    EXPECT_TRUE(bundle.isInstalled());
}

TEST_F(WorkingHost, FailedInstallLeavesTheBundleNotInstalled)
{
    struct Case {
        const char* name;
        bool writesModel;
        bool fails;
        std::string text;
    };
    // A driver failure passes its own text through. An install that succeeds without writing a
    // hardware model fails with the backend's own message.
    const Case cases[] = {
        {"machine fails", true, true, "The restore image is damaged."},
        {"no hardware model written", false, false, "macOS couldn’t be installed in the virtual Mac."},
    };
    for (const Case& c : cases) {
        // The installed marker stays from the earlier install while the hardware model is removed,
        // so each case shows that a failed install leaves the bundle not installed.
        markInstalled();
        fs::remove(bundle.hardwareModel());
        driver->installWritesHardwareModel = c.writesModel;
        driver->installFails = c.fails;
        auto backend = makeBackend();
        std::string text;
        EXPECT_EQ(failureKind([&] { backend.install(temp / "restore.ipsw", nullptr); }, &text),
                  BackendError::Kind::failed)
            << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_FALSE(bundle.isInstalled()) << c.name;
    }
}

TEST_F(WorkingHost, StartNeedsAnInstalledBundle)
{
    auto backend = makeBackend();
    // Without an installed bundle, both kinds of start fail before the driver is asked to start.
    EXPECT_EQ(failureKind([&] { backend.start(nullptr); }), BackendError::Kind::notInstalled);
    EXPECT_EQ(failureKind([&] { backend.bootForSetup(std::nullopt, nullptr); }), BackendError::Kind::notInstalled);
    EXPECT_TRUE(driver->starts.empty());
}

TEST_F(WorkingHost, StartWaitsForTheAgentAndKeepsTheLink)
{
    markInstalled();
    auto backend = makeBackend();
    std::vector<std::string> texts;
    // Progress arrives as three texts: starting, waiting for the agent, ready.
    const auto link = backend.start([&](const std::string& text) { texts.push_back(text); });
    EXPECT_EQ(link, driver->agentLink);
    EXPECT_TRUE(backend.isRunning());
    EXPECT_EQ(texts, (std::vector<std::string> {"Starting the virtual Mac…", "Waiting for Ambrel’s agent in the virtual Mac…",
                                                "The virtual Mac is ready."}));
    ASSERT_EQ(driver->starts.size(), 1u);
    // A normal start hides the screen and has no saved state to resume.
    EXPECT_FALSE(driver->starts[0].machine.showScreen);
    EXPECT_EQ(driver->starts[0].savedState, std::nullopt);
    EXPECT_EQ(driver->waits, (std::vector<double> {30.0}));

    // A start while running and connected returns the same link without starting the machine
    // again.
    EXPECT_EQ(backend.start(nullptr), link);
    EXPECT_EQ(driver->starts.size(), 1u);
    EXPECT_NE(backend.debugView(), nullptr);

    // The agent went away while the virtual Mac runs: the next start waits for it again, without a restart.
    link->close();
    ASSERT_TRUE(link->control()->connection()->isClosed());
    // A new link replaces the closed one. The next start waits once more (two waits in all) but
    // does not start the machine again.
    UniqueFd otherPeer;
    driver->agentLink = fakeLink(otherPeer, "again");
    EXPECT_EQ(backend.start(nullptr), driver->agentLink);
    EXPECT_EQ(driver->starts.size(), 1u);
    EXPECT_EQ(driver->waits.size(), 2u);
}

TEST_F(WorkingHost, AgentThatNeverComes)
{
    markInstalled();
    driver->agentLink->close();
    // The closed link is kept aside, and the driver now hands out no link, so every wait fails.
    auto stillborn = driver->agentLink;
    driver->agentLink = nullptr;
    auto backend = makeBackend();
    std::string text;
    EXPECT_EQ(failureKind([&] { backend.start(nullptr); }, &text), BackendError::Kind::failed);
    EXPECT_EQ(text, "Ambrel’s agent didn’t connect to the virtual Mac in time.");
    // waitForAgent passes its own timeout to the driver, recorded here as 2.0 seconds.
    EXPECT_EQ(failureKind([&] { backend.waitForAgent(seconds(2)); }, &text), BackendError::Kind::failed);
    EXPECT_EQ(driver->waits.back(), 2.0);
    backend.stop();
    // After stop, waiting fails with a different text because nothing is running.
    EXPECT_EQ(failureKind([&] { backend.waitForAgent(seconds(2)); }, &text), BackendError::Kind::failed);
    EXPECT_EQ(text, "The virtual Mac isn’t running.");
    // Restored so that TearDown finds a non-null link to close.
    driver->agentLink = stillborn;
}

TEST_F(WorkingHost, SuspendSavesStateThatTheNextStartResumes)
{
    markInstalled();
    auto backend = makeBackend();
    backend.start(nullptr);
    backend.suspend();
    // suspend saves to the bundle's save-state path and leaves the machine stopped.
    EXPECT_EQ(driver->saves, (std::vector<fs::path> {bundle.saveState()}));
    EXPECT_FALSE(backend.isRunning());
    EXPECT_TRUE(bundle.hasSavedState());

    std::vector<std::string> texts;
    backend.start([&](const std::string& text) { texts.push_back(text); });
    ASSERT_EQ(driver->starts.size(), 2u);
    // The next start resumes from that state and reports "Resuming" first.
    EXPECT_EQ(driver->starts[1].savedState, bundle.saveState());
    EXPECT_EQ(texts.front(), "Resuming the virtual Mac…");
    // Resumed once, the state is used up.
    EXPECT_FALSE(bundle.hasSavedState());

    // Once stopped, suspend does nothing and saves no state.
    backend.stop();
    backend.suspend();
    EXPECT_EQ(driver->saves.size(), 1u) << "a stopped virtual Mac has no state to save";
}

TEST_F(WorkingHost, StateThatCannotBeResumedIsDropped)
{
    markInstalled();
    // A leftover state file makes start try to resume first, and the fake driver fails that
    // resume.
    touch(bundle.saveState());
    driver->resumeFails = true;
    auto backend = makeBackend();
    backend.start(nullptr);
    // The failed resume is followed by a fresh start, and the unusable state is deleted.
    ASSERT_EQ(driver->starts.size(), 2u);
    EXPECT_EQ(driver->starts[0].savedState, bundle.saveState());
    EXPECT_EQ(driver->starts[1].savedState, std::nullopt);
    EXPECT_FALSE(bundle.hasSavedState());
    EXPECT_TRUE(backend.isRunning());
}

TEST_F(WorkingHost, DesiredResourcesAreFittedAtEveryStart)
{
    markInstalled();
    auto backend = makeBackend();
    backend.start(nullptr);
    // Without a source, the stored 4 CPUs and 8 GB are used.
    EXPECT_EQ(driver->starts.back().machine.config.cpuCount, 4) << "the stored configuration without a source";
    EXPECT_EQ(driver->starts.back().machine.config.memoryBytes, 8 * gib);

    DesiredResources wanted {16, 64};
    backend.setDesiredResources([&wanted] { return wanted; });
    // Stopping first matters: a start while running returns the existing link and never reaches
    // the driver, so nothing would be re-fitted.
    backend.stop();
    backend.start(nullptr);
    // 16 CPUs and 64 GB are fitted to the host as 8 CPUs and 16 − 4 = 12 GB.
    EXPECT_EQ(driver->starts.back().machine.config.cpuCount, 8);
    EXPECT_EQ(driver->starts.back().machine.config.memoryBytes, 12 * gib);

    wanted = {2, 6};
    backend.stop();
    backend.start(nullptr);
    EXPECT_EQ(driver->starts.back().machine.config.cpuCount, 2);
    EXPECT_EQ(driver->starts.back().machine.config.memoryBytes, 6 * gib);
    // The file keeps what the user configured.
    EXPECT_EQ(bundle.readConfig().cpuCount, 4);
}

TEST_F(WorkingHost, BootForSetupStagesTheToolsFirstAndShowsTheScreen)
{
    markInstalled();
    std::vector<std::pair<fs::path, fs::path>> staged;
    // The stager gets the package and the shared folder and returns where it put the package; it
    // must run before any driver start.
    auto backend = makeBackend([&](const fs::path& package, const fs::path& share) {
        EXPECT_TRUE(driver->starts.empty()) << "the package must be in the share before the guest starts";
        staged.emplace_back(package, share);
        return share / "Ambrel Guest Tools.pkg";
    });
    backend.bootForSetup(temp / "Tools.pkg", nullptr);
    EXPECT_EQ(staged, (std::vector<std::pair<fs::path, fs::path>> {{temp / "Tools.pkg", backend.sharedFolder()}}));
    ASSERT_EQ(driver->starts.size(), 1u);
    // A setup boot shows the screen and returns without waiting for the agent.
    EXPECT_TRUE(driver->starts[0].machine.showScreen);
    EXPECT_TRUE(driver->waits.empty()) << "bootForSetup does not wait for the agent";
    // The long explicit timeout replaces the 30-second default.
    EXPECT_EQ(backend.waitForAgent(seconds(14400)), driver->agentLink);
    EXPECT_EQ(driver->waits, (std::vector<double> {14400.0}));

    backend.stop();
    // Without a package nothing is staged, but the boot still goes ahead.
    backend.bootForSetup(std::nullopt, nullptr);
    EXPECT_EQ(staged.size(), 1u);
}

TEST_F(WorkingHost, FailedStagingStartsNothing)
{
    markInstalled();
    // A staging error (here ELOOP) propagates unchanged as a system_error, and no start follows.
    auto backend = makeBackend([](const fs::path&, const fs::path&) -> fs::path {
        throw std::system_error(ELOOP, std::generic_category(), "planted link");
    });
    EXPECT_THROW(backend.bootForSetup(temp / "Tools.pkg", nullptr), std::system_error);
    EXPECT_TRUE(driver->starts.empty());
}

TEST_F(WorkingHost, SharedEntriesAndGuestPaths)
{
    auto backend = makeBackend();
    fs::create_directories(backend.sharedFolder());
    fs::create_directories(temp / "Documents");
    const SharedFolder documents {"Documents", (temp / "Documents").string()};
    backend.setUserFolders({documents});
    // The backend's own folder comes first under the name Ambrel, followed by the user folders in
    // order.
    const auto entries = backend.sharedEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (SharedFolder {"Ambrel", backend.sharedFolder().string()}));
    EXPECT_EQ(entries[1], documents);
    // Guest paths put each entry under /Volumes/My Shared Files/<entry name>; a path outside every
    // entry maps to nothing.
    EXPECT_EQ(backend.guestPath(backend.sharedFolder() / "Migrate/x"), "/Volumes/My Shared Files/Ambrel/Migrate/x");
    EXPECT_EQ(backend.guestPath(temp / "Documents/a.txt"), "/Volumes/My Shared Files/Documents/a.txt");
    EXPECT_EQ(backend.guestPath(temp / "elsewhere.txt"), std::nullopt);

    markInstalled();
    backend.start(nullptr);
    // start hands exactly these entries to the driver as its shares.
    EXPECT_EQ(driver->starts[0].machine.shares, entries);
    EXPECT_EQ(backend.displayName(), "Virtual Mac");
}

} // namespace
} // namespace amb
