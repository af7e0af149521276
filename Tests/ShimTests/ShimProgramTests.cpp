/*
 * Runs the real shim program inside a launcher built for com.example.foo, with HOME, the XDG
 * folders and the runtime folder all under the test's temp folder and Qt on the offscreen
 * platform. Tests play the application either as a listener on runtime/ambrel-launch.sock that
 * reads and acknowledges requests, or as a fake registered as the ambrel scheme handler, which the
 * shim starts. They check the first start's launch, later starts handing over to it and exiting 0,
 * the sender passing ShimVerifier, and a bundle without a usable target ending without sending
 * anything.
 */
#include "AmbCore/Migration/ShimVerifier.h"
#include "Support/App/LauncherFixture.h"
#include "ShimTests/ShimTestSupport.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace amb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program starts slowly on a busy machine; these are deadlines, not expectations of speed.
constexpr auto programLimit = 30s;

// The real stub inside a launcher built for a kept app, with a private runtime folder and desktop data.
class ShimProgramTest : public ::testing::Test, protected test::LauncherFixture {
protected:
    void SetUp() override
    {
        fs::create_directories(runtime);
        // The runtime folder is made private to its owner, as XDG_RUNTIME_DIR is expected to be,
        // before anything listens in it.
        fs::permissions(runtime, fs::perms::owner_all);
        builder.shimExecutable = AMB_SHIM_PROGRAM;
        builder.localizations = AMB_SHIM_STRINGS_DIR;
        // The launcher is built with the real shim program and the shipped string tables.
        launcher = builder.build(app("Foo", "com.example.foo"));
    }
    std::unique_ptr<test::Spawned> start(const fs::path& bundle, const std::vector<std::string>& documents)
    {
        return std::make_unique<test::Spawned>(bundle / "Contents/MacOS/AmbrelShim", documents, environment());
    }
    std::map<std::string, std::string> environment() const
    {
        // XDG_DATA_DIRS and XDG_CONFIG_DIRS point at empty locations, so only the test's own
        // desktop entries and defaults are found.
        return {{"PATH", "/usr/bin:/bin"}, {"HOME", (temp / "home").string()}, {"XDG_RUNTIME_DIR", runtime.string()},
                {"XDG_DATA_HOME", (temp / "data").string()}, {"XDG_CONFIG_HOME", (temp / "config").string()},
                {"XDG_DATA_DIRS", (temp / "no-system-data").string()}, {"XDG_CONFIG_DIRS", (temp / "no-system-config").string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }
    LaunchURL parsed(const LaunchSocket::Request& request)
    {
        const auto url = LaunchURL::parse(request.url);
        if (!url)
            throw std::runtime_error("refused: " + request.url);
        return *url;
    }

    fs::path runtime = temp / "run";
    fs::path appSocket = runtime / "ambrel-launch.sock";
    fs::path launcher;
};

TEST_F(ShimProgramTest, LaunchesWithItsDocumentsAndLaterStartsHandOver)
{
    LaunchSocket::Listener application(appSocket);
    // One path with spaces and one file URL, which must arrive decoded as a plain path.
    const auto first = start(launcher, {"/tmp/My Docs/a b.txt", "file:///tmp/caf%C3%A9.txt"});
    auto request = test::receive(application, programLimit);
    ASSERT_TRUE(request);
    EXPECT_EQ(parsed(*request), (LaunchURL{"launch", "com.example.foo", {"/tmp/My Docs/a b.txt", "/tmp/caf\u00e9.txt"}}));
    EXPECT_EQ(request->pid, first->pid());

    // The application trusts the sender only as a launcher of that very app.
    const auto sender = RunningApplication::forPid(request->pid);
    ASSERT_TRUE(sender);
    EXPECT_TRUE(ShimVerifier::verify(*sender, "com.example.foo", builder.folder));
    EXPECT_FALSE(ShimVerifier::verify(*sender, "com.example.other", builder.folder));
    // Until now the launcher waited, so its process id stayed its own; the answer lets it go on.
    EXPECT_TRUE(request->senderWaiting());
    request->acknowledge();

    // The second start hands its document to the first and exits 0; the request then comes from
    // the first launcher's pid, with .. resolved.
    const auto second = start(launcher, {"/tmp/x/../c.txt"});
    EXPECT_EQ(second->waitForExit(programLimit), 0);
    auto handed = test::receive(application, programLimit);
    ASSERT_TRUE(handed);
    EXPECT_EQ(parsed(*handed), (LaunchURL{"launch", "com.example.foo", {"/tmp/c.txt"}}));
    EXPECT_EQ(handed->pid, first->pid());
    handed->acknowledge();

    // A start without documents asks the first launcher to reopen, which reaches the application
    // as activate.
    const auto third = start(launcher, {});
    EXPECT_EQ(third->waitForExit(programLimit), 0);
    const auto reopen = test::receive(application, programLimit);
    ASSERT_TRUE(reopen);
    EXPECT_EQ(parsed(*reopen), (LaunchURL{"activate", "com.example.foo", {}}));
    EXPECT_FALSE(first->waitForExit(0ms)) << "the launcher keeps running";
}

TEST_F(ShimProgramTest, StartsTheInstalledApplicationAndDeliversOnceItAnswers)
{
    const fs::path received = temp / "received.txt";
    // Registers the fake as the default handler of the ambrel scheme in the test's own data and
    // config folders, writing what it receives to received.
    test::writeFile(temp / "data/applications/ambrel-fake.desktop",
                    "[Desktop Entry]\nType=Application\nName=Fake Ambrel\nExec=" + std::string(AMB_FAKE_LAUNCH_APPLICATION)
                        + " " + received.string() + " 1\nMimeType=x-scheme-handler/ambrel;\n");
    test::writeFile(temp / "config/mimeapps.list", std::string("[Default Applications]\nx-scheme-handler/ambrel=ambrel-fake.desktop\n"));

    const auto shim = start(launcher, {"/tmp/a.txt"});
    std::string line;
    // Polls until the fake has written a line, which must carry the pid of the shim that started
    // it.
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::ifstream in(received);
        return static_cast<bool>(std::getline(in, line));
    }, programLimit));
    EXPECT_EQ(line, std::to_string(shim->pid()) + " ambrel://launch?bundle=com.example.foo&file=/tmp/a.txt");
}

TEST_F(ShimProgramTest, ALauncherWithoutTargetEndsWithoutSending)
{
    LaunchSocket::Listener application(appSocket);
    const fs::path bundle = builder.folder / "NoTarget.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(AMB_SHIM_PROGRAM, bundle / "Contents/MacOS/AmbrelShim");
    // AmbTargetBundleID is an integer rather than a string, so the launcher has no target; it must
    // still exit 0 and send nothing.
    test::writeFile(bundle / "Contents/Info.plist", test::xmlPlist({{"CFBundleIdentifier", "com.ambrel.shim.x"}},
                                                                   "<key>AmbTargetBundleID</key><integer>7</integer>"));
    const auto shim = start(bundle, {"/tmp/a.txt"});
    EXPECT_EQ(shim->waitForExit(programLimit), 0);
    EXPECT_FALSE(application.accept(0ms));
}

} // namespace
} // namespace amb
