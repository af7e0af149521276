/*
 * Exercises ShimDelegate, which turns a launcher's documents and reopens into launch URLs sent to
 * the application's socket, and LauncherInstance, through which a later start of the same launcher
 * hands its documents to the first. The fixture listens on app.sock as the application and reads
 * each request with next, checking it came from this process and parses. Documents opened before
 * or within initialDelay of applicationDidFinishLaunching go out together as one launch; later
 * ones go alone, and a reopen becomes an activate. The derived fixture drops the listener and
 * supplies a starter that spawns a fake application, covering a start and giving up with an alert.
 */
#include "AmbrelShim/LauncherInstance.h"
#include "AmbrelShim/ShimDelegate.h"
#include "ShimTests/ShimTestSupport.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <fstream>

#include <unistd.h>

namespace amb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ShimDelegateTest : public ::testing::Test {
protected:
    ShimOptions options()
    {
        ShimOptions o;
        o.targetBundleID = "com.example.foo";
        o.appSocket = socket;
        o.initialDelay = 50ms;
        // The test's application answers only after the send returns, on this same thread.
        o.answerWait = 0ms;
        return o;
    }
    std::unique_ptr<ShimDelegate> delegate(ShimOptions o, ShimDelegate::Starter starter = {})
    {
        // Alerts and terminations are only counted, so tests can assert on them without a box
        // showing or the process ending.
        auto d = std::make_unique<ShimDelegate>(std::move(o), std::move(starter), [this] { ++alerts; });
        QObject::connect(d.get(), &ShimDelegate::terminateRequested, [this] { ++terminations; });
        return d;
    }
    LaunchURL next()
    {
        const auto request = test::receive(*app);
        // Throwing makes gtest fail the test with this reason rather than comparing against an
        // empty URL.
        if (!request)
            throw std::runtime_error("no launch URL arrived");
        EXPECT_EQ(request->pid, ::getpid());
        const auto url = LaunchURL::parse(request->url);
        if (!url)
            throw std::runtime_error("refused: " + request->url);
        return *url;
    }
    // Runs the event loop past every timer due within `span`: events are handled in deadline order, so once
    // this returns, any earlier timer of the delegate has fired.
    void passTimers(std::chrono::milliseconds span)
    {
        bool passed = false;
        QTimer::singleShot(span, [&] { passed = true; });
        ASSERT_TRUE(test::processEventsUntil([&] { return passed; }));
    }

    test::TempFolder temp;
    fs::path socket = temp / "app.sock";
    // app is built from socket, so it must stay declared after it; ShimStartsApplicationTest
    // resets it so nothing answers at that path.
    std::unique_ptr<LaunchSocket::Listener> app = std::make_unique<LaunchSocket::Listener>(socket);
    int alerts = 0;
    int terminations = 0;
};

TEST_F(ShimDelegateTest, InitialLaunchCarriesEveryDocumentOfItsFirstMoments)
{
    auto shim = delegate(options());
    shim->openFiles({"/tmp/My Docs/a.txt"});
    shim->applicationDidFinishLaunching();
    // These arrive after the finish but within initialDelay, so they join the first launch; . and
    // .. are resolved while spaces, é and % pass through unchanged.
    shim->openFiles({"/tmp/x/../b.txt", "/tmp/./caf\u00e9 100%.txt"});
    EXPECT_FALSE(shim->sentInitialLaunch());

    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {"/tmp/My Docs/a.txt", "/tmp/b.txt", "/tmp/caf\u00e9 100%.txt"}}));
    EXPECT_TRUE(shim->sentInitialLaunch());

    // Once the initial launch has gone, each open is sent at once on its own.
    shim->openFiles({"/tmp/later.txt"});
    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {"/tmp/later.txt"}}));
    shim->handleReopen();
    EXPECT_EQ(next(), (LaunchURL{"activate", "com.example.foo", {}}));
    EXPECT_EQ(terminations, 0);
}

TEST_F(ShimDelegateTest, PlainLaunchWithoutDocuments)
{
    auto shim = delegate(options());
    shim->applicationDidFinishLaunching();
    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {}}));
}

TEST_F(ShimDelegateTest, ReopenTakesThePlaceOfTheInitialLaunch)
{
    auto shim = delegate(options());
    shim->applicationDidFinishLaunching();
    shim->openFiles({"/tmp/queued.txt"});
    // A reopen within the first moments replaces the pending launch, so the queued document is
    // never sent.
    shim->handleReopen();
    EXPECT_EQ(next(), (LaunchURL{"activate", "com.example.foo", {}}));

    // Passing twice the delay gives any leftover initial launch the chance to fire first; the
    // barrier's launch arriving next shows that none did.
    passTimers(options().initialDelay * 2);
    shim->openFiles({"/tmp/barrier.txt"});
    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {"/tmp/barrier.txt"}}));
}

TEST_F(ShimDelegateTest, LauncherWithoutTargetEndsAndSendsNothing)
{
    auto o = options();
    // An empty target makes the delegate end without sending anything and without an alert.
    o.targetBundleID.clear();
    auto shim = delegate(o);
    shim->openFiles({"/tmp/a.txt"});
    shim->applicationDidFinishLaunching();
    ASSERT_TRUE(test::processEventsUntil([&] { return terminations > 0; }));
    // Sending happens before the end is asked for, so anything sent would be waiting now.
    EXPECT_FALSE(app->accept(0ms));
    EXPECT_EQ(alerts, 0);
}

TEST_F(ShimDelegateTest, ASecondStartHandsItsDocumentsOrAReopenToTheFirst)
{
    const fs::path launcherSocket = temp / "launcher.sock";
    LauncherInstance first(launcherSocket);
    // Nothing answers at the socket yet, so the first instance takes it over and returns false.
    ASSERT_FALSE(first.handOver({"/tmp/a.txt"}));
    // The second start below connects and hands over within the first moments on any machine, however busy.
    auto o = options();
    o.initialDelay = 2s;
    auto shim = delegate(o);
    // Hand-overs reach the delegate only through these connections, as openFiles or handleReopen.
    QObject::connect(&first, &LauncherInstance::documentsArrived, shim.get(), &ShimDelegate::openFiles);
    QObject::connect(&first, &LauncherInstance::reopenRequested, shim.get(), &ShimDelegate::handleReopen);
    shim->openFiles({"/tmp/a.txt"});
    shim->applicationDidFinishLaunching();

    // Within the first moments, handed documents join the pending ones.
    LauncherInstance second(launcherSocket);
    EXPECT_TRUE(second.handOver({"/tmp/b.txt", "/tmp/c d.txt"}));
    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {"/tmp/a.txt", "/tmp/b.txt", "/tmp/c d.txt"}}));

    // After the initial launch, a hand-over goes out alone, and an empty one becomes an activate.
    LauncherInstance third(launcherSocket);
    EXPECT_TRUE(third.handOver({"/tmp/e.txt"}));
    EXPECT_EQ(next(), (LaunchURL{"launch", "com.example.foo", {"/tmp/e.txt"}}));
    LauncherInstance fourth(launcherSocket);
    EXPECT_TRUE(fourth.handOver({}));
    EXPECT_EQ(next(), (LaunchURL{"activate", "com.example.foo", {}}));
}

TEST_F(ShimDelegateTest, AStaleLauncherSocketIsTakenOver)
{
    const fs::path launcherSocket = temp / "launcher.sock";
    {
        LauncherInstance gone(launcherSocket);
        ASSERT_FALSE(gone.handOver({}));
    }
    // Lets the closed instance's events run before a plain file is written where its socket was.
    test::processEventsUntil([] { return false; }, 0ms);
    // A regular file now sits at the socket path; the next instance must still take the path over
    // instead of handing over to it.
    std::ofstream(launcherSocket.string()).put('x');
    LauncherInstance next(launcherSocket);
    EXPECT_FALSE(next.handOver({}));
    // The later start reaches the new instance, which signals a reopen for its empty hand-over.
    LauncherInstance later(launcherSocket);
    QSignalSpy reopened(&next, &LauncherInstance::reopenRequested);
    EXPECT_TRUE(later.handOver({}));
    EXPECT_TRUE(test::processEventsUntil([&] { return reopened.count() == 1; }));
}

TEST(LauncherInstance, DocumentPathsFromArguments)
{
    // Relative paths are joined to /work without collapsing .., file URLs are decoded, other
    // schemes and empty arguments are dropped, and x:y.txt counts as a relative path.
    EXPECT_EQ(LauncherInstance::documentPaths({"a.txt", "/abs/b.txt", "file:///tmp/c%20d.txt", "https://example.com/x",
                                               "", "sub/../e.txt", "x:y.txt"},
                                              "/work"),
              (QStringList{"/work/a.txt", "/abs/b.txt", "/tmp/c d.txt", "/work/sub/../e.txt", "/work/x:y.txt"}));
}

class ShimStartsApplicationTest : public ShimDelegateTest {
protected:
    // Dropping the listener means nothing answers until the starter spawns the fake application.
    void SetUp() override { app.reset(); }

    // Starts the fake application, which listens at `socket` once it is up.
    bool startFake()
    {
        ++starts;
        // The fake records each request as a line in received; its runtime folder is the test
        // folder, which holds the ambrel-launch.sock path the tests set as appSocket.
        fake = std::make_unique<test::Spawned>(AMB_FAKE_LAUNCH_APPLICATION, std::vector<std::string>{received.string()},
                                               std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", temp.path().string()}});
        return true;
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        std::ifstream in(received);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    fs::path received = temp / "received.txt";
    std::unique_ptr<test::Spawned> fake;
    int starts = 0;
};

TEST_F(ShimStartsApplicationTest, NoApplicationRunningStartsItAndDeliversOnceItAnswers)
{
    auto o = options();
    o.appSocket = temp / "ambrel-launch.sock";
    auto shim = delegate(o, [this] { return startFake(); });
    shim->openFiles({"/tmp/a.txt"});
    shim->applicationDidFinishLaunching();
    // b.txt is opened only after the initial delay, yet both files reach the fake as separate
    // launches in order, from a single start.
    passTimers(o.initialDelay);
    shim->openFiles({"/tmp/b.txt"});
    ASSERT_TRUE(test::processEventsUntil([&] { return lines().size() == 2; }));
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(lines(), (std::vector<std::string>{pid + " ambrel://launch?bundle=com.example.foo&file=/tmp/a.txt",
                                                 pid + " ambrel://launch?bundle=com.example.foo&file=/tmp/b.txt"}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(terminations, 0);
}

TEST_F(ShimStartsApplicationTest, NoneInstalledOrNoneAnsweringShowsTheAlertAndEnds)
{
    const struct {
        bool installed;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        // The counters are reset for each case because both cases share one fixture.
        alerts = terminations = starts = 0;
        auto o = options();
        o.startWait = 100ms;
        auto shim = delegate(o, [&] {
            ++starts;
            return c.installed;
        });
        shim->applicationDidFinishLaunching();
        ASSERT_TRUE(test::processEventsUntil([&] { return terminations > 0; })) << c.installed;
        EXPECT_EQ(alerts, 1);
        EXPECT_EQ(starts, 1);
        // A reopen after the end must not bring a second alert.
        shim->handleReopen();
        EXPECT_EQ(alerts, 1) << "one alert only";
    }
}

} // namespace
} // namespace amb
