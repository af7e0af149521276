/*
 * Tests LaunchRequests, which turns launch URLs into calls on an injected launch function, and the
 * registration of the desktop handler for ambrel URLs. The fixture's World fakes are the launcher
 * folder, the list of running applications, a hold function and a launch function, and they record
 * every call they get. A test builds LaunchRequests over the model, opens URLs with or without a
 * sender and then compares what was launched and held. Requests opened before finishLaunching wait
 * in a queue, and the start-up flushes them in order.
 */
#include "ModelFixture.h"

#include "AmbCore/Migration/LaunchURL.h"
#include "Ambrel/App/LaunchRequests.h"
#include "Ambrel/App/SchemeRegistration.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

const std::string appID = "com.example.foo";

// A launcher bundle as the launcher library makes it: its Info.plist names the kept app.
void plantLauncher(const fs::path& bundle, const std::string& target)
{
    // The plist names the bundle both as a com.ambrel.shim-prefixed identifier and through
    // AmbTargetBundleID, which is the field that ties a launcher to its target app.
    writeText(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.ambrel.shim." + target + "</string>"
              "<key>AmbTargetBundleID</key><string>" + target + "</string></dict></plist>\n");
}

// One recorded call of the launch function, with every argument it received.
struct Launched {
    LaunchOrder order;
    std::set<std::string> kept;
    std::shared_ptr<LauncherProcess> shim;
    std::optional<std::string> appName;
    bool trusted = false;
};

class LaunchRequestsTest : public ::testing::Test {
protected:
    // Foo.app is the launcher of the app under test. Bar.app is a launcher of a different app in
    // the same folder.
    LaunchRequestsTest()
    {
        plantLauncher(launchers / "Foo.app", appID);
        plantLauncher(launchers / "Bar.app", "com.example.bar");
    }

    LaunchRequests::World world()
    {
        LaunchRequests::World w;
        w.launcherFolder = launchers;
        w.runningApplications = [this] { return running; };
        // Each hold records the pid it was asked for and always returns the same runningProcess
        // watcher.
        w.hold = [this](const RunningApplication& application) {
            held.push_back(application.pid);
            return runningProcess;
        };
        // The launch function only records its arguments, finishing at once without running
        // anything.
        w.launch = [this](LaunchOrder order, std::set<std::string> kept, std::shared_ptr<LauncherProcess> shim,
                          std::optional<std::string> appName, bool trusted) -> QCoro::Task<void> {
            launched.push_back({std::move(order), std::move(kept), std::move(shim), std::move(appName), trusted});
            co_return;
        };
        return w;
    }

    // Records Foo as kept, with a launcher path inside the launcher folder.
    void keep()
    {
        model->state.modify([](PersistedState& s) {
            s.migrated.push_back(MigratedApp{appID, "Foo", "/apps/Foo.app", "/Applications/Foo.app",
                                             (Folders::userApplications() / "Ambrel/Foo.app").string(), {}});
        });
    }

    ModelFixture fixture;
    std::shared_ptr<AppModel> model = fixture.make();
    fs::path launchers = Folders::userApplications() / "Ambrel";
    std::vector<RunningApplication> running;
    // The sender and the running launcher each get their own watcher. The cases tell them apart by
    // pointer to see which one a launch was tied to.
    std::shared_ptr<LauncherProcess> senderProcess = LauncherProcess::watch(::getpid());
    std::shared_ptr<LauncherProcess> runningProcess = LauncherProcess::watch(::getpid());
    std::vector<pid_t> held;
    std::vector<Launched> launched;
};

// Who may hand over documents: only a sender that is itself a launcher of that very app. Any other sender
// still opens the app, tied to a running launcher of it when there is one.
TEST_F(LaunchRequestsTest, DocumentsAreTrustedOnlyFromAVerifiedLauncherOfThatApp)
{
    enum class Sender { launcher, launcherOfAnotherApp, otherProcess, none };
    const struct {
        const char* name;
        Sender sender;
        bool launcherRunning;
        bool kept;
        bool trusted;
        bool shimIsSender;
        bool shimIsRunning;
    } cases[] = {
        {"verified, kept", Sender::launcher, true, true, true, true, false},
        {"verified, not kept", Sender::launcher, false, false, true, true, false},
        {"another app's launcher, running", Sender::launcherOfAnotherApp, true, true, false, false, true},
        {"open command, launcher running, kept", Sender::otherProcess, true, true, false, false, true},
        {"open command, launcher running, not kept", Sender::otherProcess, true, false, false, false, true},
        {"open command, none running", Sender::otherProcess, false, true, false, false, false},
        {"no sender, launcher running", Sender::none, true, true, false, false, true},
        {"no sender, none running, not kept", Sender::none, false, false, false, false, false},
    };
    // Each case rebuilds the kept state and the running list from scratch, because the fixture's
    // members carry over between iterations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        held.clear();
        model->state.modify([](PersistedState& s) { s.migrated.clear(); });
        if (c.kept)
            keep();
        // An unrelated browser always runs, so each case shows that only this app's launcher is
        // ever held.
        running = {{101, fs::path("/usr/lib/Browser.app")}};
        if (c.launcherRunning)
            running.push_back({202, launchers / "Foo.app"});

        // A sender with no bundle path stands for a plain open command. No sender at all leaves
        // the optional empty.
        std::optional<LaunchSender> sender;
        if (c.sender == Sender::launcher)
            sender = LaunchSender{{303, launchers / "Foo.app"}, senderProcess};
        else if (c.sender == Sender::launcherOfAnotherApp)
            sender = LaunchSender{{303, launchers / "Bar.app"}, senderProcess};
        else if (c.sender == Sender::otherProcess)
            sender = LaunchSender{{303, std::nullopt}, senderProcess};

        // finishLaunching before open lets the URL launch at once and not wait in the queue.
        LaunchRequests requests(model, false, world());
        requests.finishLaunching();
        requests.open({LaunchURL{"launch", appID, {"/docs/a.txt"}}.text()}, sender);

        ASSERT_EQ(launched.size(), 1u);
        const auto& l = launched.front();
        EXPECT_EQ(l.order.bundleID, appID);
        EXPECT_FALSE(l.order.activate);
        EXPECT_EQ(l.order.files, std::vector<std::string>{"/docs/a.txt"});
        // Trust follows from a sender that is Foo's own launcher, whether or not Foo is kept. The
        // launcher of another app does not earn it.
        EXPECT_EQ(l.trusted, c.trusted);
        // The app name is given only when a kept record supplies it.
        EXPECT_EQ(l.appName, c.kept ? std::optional<std::string>("Foo") : std::nullopt);
        EXPECT_EQ(l.kept.contains(appID), c.kept);
        // A trusted launch is tied to its sender. An untrusted one is tied to a running launcher
        // of the app when there is one, and otherwise to nothing.
        EXPECT_EQ(l.shim == senderProcess, c.shimIsSender);
        EXPECT_EQ(l.shim == runningProcess, c.shimIsRunning);
        EXPECT_EQ(l.shim == nullptr, !c.shimIsSender && !c.shimIsRunning);
        // Only the launcher of this app is held, never the browser.
        EXPECT_EQ(held, c.shimIsRunning ? std::vector<pid_t>{202} : std::vector<pid_t>{});
    }
}

TEST_F(LaunchRequestsTest, URLsWaitForTheStartUpAndKeepTheirOrderAndSender)
{
    keep();
    LaunchRequests requests(model, false, world());
    const LaunchSender sender{{303, launchers / "Foo.app"}, senderProcess};
    // The middle URL is not a launch URL. It still counts as pending but is dropped when the queue
    // is flushed.
    requests.open({LaunchURL{"launch", appID, {"/a"}}.text(), "ambrel://nothing", LaunchURL{"activate", appID, {}}.text()},
                  sender);
    requests.open({LaunchURL{"launch", appID, {"/b"}}.text()}, std::nullopt);
    EXPECT_TRUE(launched.empty());
    // Four URLs wait: three from the first request and one from the second.
    EXPECT_EQ(requests.pendingCount(), 4u);

    requests.finishLaunching();
    ASSERT_EQ(launched.size(), 3u) << "the URL that is no launch URL is dropped";
    EXPECT_EQ(launched[0].order.files, std::vector<std::string>{"/a"});
    EXPECT_TRUE(launched[0].trusted);
    EXPECT_TRUE(launched[1].order.activate);
    // Trust is settled per request, so both launch URLs of the first request are trusted and the
    // later request without a sender is not.
    EXPECT_TRUE(launched[1].trusted) << "both URLs of one request share its sender";
    EXPECT_EQ(launched[2].order.files, std::vector<std::string>{"/b"});
    EXPECT_FALSE(launched[2].trusted);
    EXPECT_EQ(requests.pendingCount(), 0u);

    requests.open({LaunchURL{"launch", appID, {}}.text()}, std::nullopt);
    // Once the start-up is over, a new URL launches at once with nothing queued.
    EXPECT_EQ(launched.size(), 4u) << "after the start-up, at once";
}

TEST_F(LaunchRequestsTest, PreviewRunsAndAModelThatIsGoneLaunchNothing)
{
    // A preview run drops its URLs: nothing is queued and nothing is launched.
    LaunchRequests preview(model, true, world());
    preview.finishLaunching();
    preview.open({LaunchURL{"launch", appID, {}}.text()}, std::nullopt);
    EXPECT_EQ(preview.pendingCount(), 0u);

    // An expired model pointer launches nothing. The final empty check also covers the preview
    // above.
    LaunchRequests orphan(std::weak_ptr<AppModel>{}, false, world());
    orphan.finishLaunching();
    orphan.open({LaunchURL{"launch", appID, {}}.text()}, std::nullopt);
    EXPECT_TRUE(launched.empty());
}

// The desktop's handler of ambrel URLs: written once, rewritten only when it would change, and the user's other
// defaults kept.
TEST(SchemeRegistrationTest, TheHandlerIsRegisteredOnceAndOtherDefaultsStay)
{
    TempFolder temp;
    const fs::path applications = temp / "data/applications";
    const fs::path list = temp / "config/mimeapps.list";
    // The existing list has an old ambrel handler and other defaults in two sections, all of which
    // must survive except that one value.
    writeText(list, "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                    "x-scheme-handler/ambrel=old.desktop\ntext/html=browser.desktop\n");
    // The program path holds a space, so the Exec line must quote it. The %u passes the opened
    // URL.
    EXPECT_TRUE(SchemeRegistration::apply("/opt/Am brel/Ambrel", applications, list));
    EXPECT_EQ(readText(list), "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                              "x-scheme-handler/ambrel=ambrel.desktop\ntext/html=browser.desktop\n");
    const std::string entry = readText(applications / "ambrel.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/Am brel/Ambrel\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/ambrel;\n"), std::string::npos) << entry;

    const auto written = fs::last_write_time(list);
    // A second apply with the same path returns false and leaves the list's write time unchanged.
    EXPECT_FALSE(SchemeRegistration::apply("/opt/Am brel/Ambrel", applications, list)) << "nothing changed";
    EXPECT_EQ(fs::last_write_time(list), written);
    // A different program path counts as a change and is written again.
    EXPECT_TRUE(SchemeRegistration::apply("/usr/bin/Ambrel", applications, list)) << "the program moved";

    // An empty list gains a new Default Applications section holding only the handler.
    EXPECT_EQ(SchemeRegistration::withDefaultHandler(""), "[Default Applications]\nx-scheme-handler/ambrel=ambrel.desktop\n");
    // A list without that section gets it appended after a blank line.
    EXPECT_EQ(SchemeRegistration::withDefaultHandler("[Added Associations]\na/b=c.desktop\n"),
              "[Added Associations]\na/b=c.desktop\n\n[Default Applications]\nx-scheme-handler/ambrel=ambrel.desktop\n");
    // An existing handler line with spaces around the equals sign is replaced in place, and the
    // section after it is kept.
    EXPECT_EQ(SchemeRegistration::withDefaultHandler("[Default Applications]\nx-scheme-handler/ambrel = a\n[X]\nk=v\n"),
              "[Default Applications]\nx-scheme-handler/ambrel=ambrel.desktop\n[X]\nk=v\n");
}

} // namespace
} // namespace amb::test
