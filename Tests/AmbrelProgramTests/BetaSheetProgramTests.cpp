#include "ProgramAccessibility.h"
#include "ProgramRun.h"

#include "Platform/Atspi/AtspiTree.h"
#include "Support/AccessibilitySession.h"
#include "Support/AppFixtures.h"
#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>

// The channel the program was built for; the beta walk needs a beta build.
#ifndef AMB_CHANNEL
#define AMB_CHANNEL "release"
#endif

namespace amb::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct XDisplay {
    Display* display;
    explicit XDisplay(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~XDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Letters and spaces, key by key, into the window that has the keyboard.
void type(Display* display, const std::string& text)
{
    for (const char c : text) {
        const KeyCode code = XKeysymToKeycode(display, c == ' ' ? XK_space : KeySym(c));
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
    }
    XSync(display, False);
}

// The middle of the sheet's enabled primary button (the one area of the accent colour near its bottom), in root
// coordinates; with `leftOf`, a point just left of it, inside the button beside it.
std::optional<std::pair<int, int>> primaryButton(Display* display, unsigned long window, int leftOf = 0)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image)
        return std::nullopt;
    int left = attributes.width, right = -1, top = attributes.height, bottom = -1;
    for (int y = attributes.height / 2; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            // The accent, or its lighter form under the pointer.
            if (const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff; pixel == 0xff4103 || pixel == 0xff5a24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    XDestroyImage(image);
    if (right < 0)
        return std::nullopt;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), leftOf ? left - leftOf : (left + right) / 2,
                          (top + bottom) / 2, &rootX, &rootY, &child);
    return std::pair {rootX, rootY};
}

void click(Display* display, std::pair<int, int> at)
{
    XTestFakeMotionEvent(display, -1, at.first, at.second, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

// Turns the mouse wheel over the middle of `window`, down by `notches`.
void wheelDown(Display* display, unsigned long window, int notches)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
    for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(display, 5, True, 0);
        XTestFakeButtonEvent(display, 5, False, 0);
    }
    XSync(display, False);
}

// The program with its review sheet open against a server of the test's own (at `path`, or nowhere when
// there is none), and `xdg-open` replaced by a script that writes down what it was given.
struct ReviewRun {
    Desktop desktop;
    ProgramUser user {desktop.server.name()};
    TempFolder files;
    LocalHttpsServer server {files.path()};
    fs::path opened = files.path() / "opened.txt";
    std::unique_ptr<RunningAmbrel> ambrel;
    XDisplay x {desktop.server.name()};

    ReviewRun(const std::string& sheet, const std::optional<std::string>& path)
    {
        std::ofstream(files.path() / "reference.json") << R"({"reference":"R-2026"})";
        std::ofstream(files.path() / "refused.json") << R"({"code":"bad_report","message":"no"})";
        const fs::path tools = files.path() / "bin";
        fs::create_directories(tools);
        std::ofstream(tools / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        fs::permissions(tools / "xdg-open", fs::perms::owner_all);
        // Nothing listens on the discard port of this computer.
        const std::string base = path ? server.url(*path) : "https://127.0.0.1:9/";
        ambrel = std::make_unique<RunningAmbrel>(
            user, std::vector<std::string> {"--ui-preview", sheet},
            std::map<std::string, std::string> {{"AMBREL_BETA_SERVER", base},
                                                {"AMBREL_BETA_CA", server.certificate().string()},
                                                {"PATH", tools.string() + ":" + std::getenv("PATH")}});
    }
    ~ReviewRun()
    {
        ambrel->process.signal(SIGTERM);
        ambrel->process.waitFor(std::chrono::seconds(60));
    }

    std::optional<Found> shown(const std::string& title)
    {
        std::optional<Found> window;
        until([&] { return (window = findWindow(desktop.server.name(), title)) && window->viewable; });
        return window && window->viewable ? window : std::nullopt;
    }
    // Types a report into the open sheet and presses Send until the server or the network saw it (a click that
    // lands while the window is still settling under the window manager is lost); the sheet's window.
    unsigned long send(const std::function<bool()>& sent)
    {
        const auto sheet = shown("Report a problem");
        EXPECT_TRUE(sheet);
        if (!sheet)
            return 0;
        activate(x.display, sheet->id);
        type(x.display, "the window stays black");
        EXPECT_TRUE(until([&] {
            std::optional<std::pair<int, int>> button;
            const auto enabled = [&] { return (button = primaryButton(x.display, sheet->id)).has_value(); };
            if (!until(enabled, std::chrono::seconds(3))) {
                // Letters typed before the sheet held the keyboard went nowhere and Send stays off: type again.
                activate(x.display, sheet->id);
                type(x.display, "the window stays black");
                return false;
            }
            click(x.display, *button);
            return until(sent, std::chrono::seconds(5));
        }));
        return sheet->id;
    }
    fs::path queuedReports() const { return user.folder / "home/.local/share/Ambrel/Diagnostics/reports.json"; }
};

TEST(BetaSheetProgramTest, ReviewRunsOpenTheReportAndNoticeSheets)
{
    ReviewRun report("report", std::nullopt);
    EXPECT_TRUE(report.shown("Report a problem"));
    ReviewRun notice("betaOnboarding", std::nullopt);
    EXPECT_TRUE(notice.shown("Welcome to the Ambrel beta"));
}

TEST(BetaSheetProgramTest, ASentReportReachesTheServer)
{
    ReviewRun run("report", "/answer/200/reference.json/");
    run.send([&] { return !run.server.posts().empty(); });
    ASSERT_EQ(run.server.posts().size(), 1u);
    EXPECT_NE(run.server.posts()[0].body.find("the window stays black"), std::string::npos);
    const auto requests = run.server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), "/answer/200/reference.json/report");
    EXPECT_FALSE(fs::exists(run.queuedReports()));
}

TEST(BetaSheetProgramTest, WithTheServerDownTheReportIsKept)
{
    ReviewRun run("report", std::nullopt);
    run.send([&] { return readAll(run.queuedReports()).find("the window stays black") != std::string::npos; });
    EXPECT_NE(readAll(run.queuedReports()).find("the window stays black"), std::string::npos);
}

TEST(BetaSheetProgramTest, ARefusedReportCanBeMailedInstead)
{
    ReviewRun run("report", "/answer/400/refused.json/");
    const unsigned long sheet = run.send([&] { return !run.server.posts().empty(); });
    ASSERT_EQ(run.server.posts().size(), 1u);
    // "Email instead" stands just left of Send once the server refused the report.
    std::optional<std::pair<int, int>> email;
    ASSERT_TRUE(until([&] {
        email = primaryButton(run.x.display, sheet, 24);
        return email && !run.server.posts().empty();
    }));
    std::string link;
    EXPECT_TRUE(until([&] {
        click(run.x.display, *email);
        return until([&] { return !(link = readAll(run.opened)).empty(); }, std::chrono::seconds(3));
    }));
    EXPECT_TRUE(link.starts_with("mailto:support@ambrel.app?subject=Ambrel%20problem%20report%20%28app%29")) << link;
    EXPECT_NE(link.find("the%20window%20stays%20black"), std::string::npos) << link;
    EXPECT_FALSE(fs::exists(run.queuedReports()));
}

// Pictures of the desktop and of one window, into the folder AMB_BETA_WALK_SHOTS names, for a reviewer who
// compares each step with what it should look like; nothing without it.
struct Shots {
    std::string display;
    const char* folder = std::getenv("AMB_BETA_WALK_SHOTS");

    void take(const std::string& name, const std::optional<std::string>& window = std::nullopt) const
    {
        if (!folder)
            return;
        // Only the pictures wait for the last paint; the walk itself waits for what it needs.
        std::this_thread::sleep_for(500ms);
        tool(display, "import", {"-window", "root", (fs::path(folder) / (name + ".png")).string()});
        if (const auto found = window ? findWindow(display, *window) : std::nullopt)
            tool(display, "import", {"-window", std::to_string(found->id), (fs::path(folder) / (name + "-sheet.png")).string()});
    }
};

// A new tester on a beta build, walking the window through its accessibility tree as assistive technology
// walks it, against a server of the test's own at `base` (by default one that accepts everything).
struct BetaWalkProgramTest : testing::Test {
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<ProgramUser> user;
    TempFolder files;
    std::unique_ptr<LocalHttpsServer> server;
    std::unique_ptr<Shots> shots;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<AtspiTree> tree;
    std::unique_ptr<AccessibleAmbrel> ambrel;
    pid_t pid = 0;

    void SetUp() override
    {
        if (std::string_view(AMB_CHANNEL) != "beta")
            GTEST_SKIP() << "a release build: the walk needs Ambrel built with -DAMB_CHANNEL=beta";
        if (!AccessibilitySession::shared())
            GTEST_SKIP() << "no test display or D-Bus session";
        desktop = std::make_unique<Desktop>();
        user = std::make_unique<ProgramUser>(desktop->server.name());
        makeSimpleApp(user->folder / "home/Applications/Photo Thing.app", "com.example.photo");
        std::ofstream(files.path() / "reference.json") << R"({"reference":"R-2026"})";
        server = std::make_unique<LocalHttpsServer>(files.path());
        shots = std::make_unique<Shots>(Shots {desktop->server.name()});
        x = std::make_unique<XDisplay>(desktop->server.name());
        tree = std::make_unique<AtspiTree>();
    }
    void start(const std::string& base)
    {
        ambrel = std::make_unique<AccessibleAmbrel>(
            *user, std::map<std::string, std::string> {{"AMBREL_BETA_SERVER", base},
                                                       {"AMBREL_BETA_CA", server->certificate().string()}});
        pid = ambrel->process.pid();
    }
    bool present(const ElementTest& wanted)
    {
        return until([&] { return findElement(*tree, pid, wanted) != nullptr; });
    }
    bool gone(const ElementTest& wanted)
    {
        return until([&] { return findElement(*tree, pid, wanted) == nullptr; });
    }
    bool press(const ElementTest& wanted) { return pressWhenReady(*tree, pid, wanted); }
    // The terms first; the beta notice comes up over the window as soon as they are accepted.
    void toTheNotice(const std::string& shot)
    {
        ASSERT_TRUE(present(titled("Just scan my apps"))) << "no welcome screen";
        shots->take("1-welcome");
        ASSERT_TRUE(press(titleStarts("I’ll use Ambrel for personal, non-commercial use only")));
        ASSERT_TRUE(press(titled("Just scan my apps")));
        ASSERT_TRUE(present(titled("Start testing"))) << "no beta notice";
        EXPECT_TRUE(findElement(*tree, pid, titled("Beta version")));
        shots->take(shot, "Welcome to the Ambrel beta");
    }
    std::string state() const
    {
        std::ifstream stateFile(user->stateFile());
        return {std::istreambuf_iterator<char>(stateFile), {}};
    }
};

// The once-through walk: the terms, the notice, "Start testing", an app kept, one checklist step answered and a
// problem reported from another, the report sent, and the beta left from the settings.
TEST_F(BetaWalkProgramTest, ANewTesterWalksThroughTheBetaOnce)
{
    start(server->url("/answer/200/reference.json/"));
    ASSERT_NO_FATAL_FAILURE(toTheNotice("2-notice"));
    ASSERT_TRUE(press(titled("Start testing")));
    ASSERT_TRUE(gone(titled("Start testing")));

    // One app kept, the favourites offer declined.
    ASSERT_TRUE(press(titleStarts("Photo Thing, Version 1.0, Intel only, ")));
    ASSERT_TRUE(press(titled("Keep 1 app")));
    ASSERT_TRUE(until([&] {
        const auto row = findElement(*tree, pid, titleStarts("Photo Thing, "));
        return row && row->title().value_or("").ends_with("Kept · in My Apps");
    }, 120s));
    ASSERT_TRUE(press(titled("Not Now")));

    // The checklist: one step works, another has a problem, which opens the report with the step named.
    ASSERT_TRUE(press(titleStarts("Beta checklist")));
    ASSERT_TRUE(present(titled("Diagnostics on")));
    shots->take("3-checklist");
    const auto row = [&](const std::string& title) { return findElement(*tree, pid, titled(title)); };
    ASSERT_TRUE(until([&] {
        const auto works = findBelow(row("The window looks right"), titled("Works"));
        return works && works->press();
    }));
    ASSERT_TRUE(until([&] { return findBelow(row("The window looks right"), titled("Change")) != nullptr; }));
    ASSERT_TRUE(until([&] {
        const auto problem = findBelow(row("Typing and clicking work"), titled("Problem…"));
        return problem && problem->press();
    }));
    std::optional<Found> sheet;
    ASSERT_TRUE(until([&] { return (sheet = findWindow(desktop->server.name(), "Report a problem")) && sheet->viewable; }));
    const auto typed = [&] {
        const auto text = findElement(*tree, pid, titled("What happened"));
        return text ? text->value().value_or("") : "";
    };
    ASSERT_TRUE(until([&] { return typed() == "Photo Thing — Typing and clicking work: "; })) << typed();
    activate(x->display, sheet->id);
    type(x->display, "letters go missing");
    ASSERT_TRUE(until([&] { return typed() == "Photo Thing — Typing and clicking work: letters go missing"; }))
        << typed();
    shots->take("4-report", "Report a problem");
    ASSERT_TRUE(press(titled("Send")));
    ASSERT_TRUE(present(titled("Thank you — your report was sent (reference R-2026). We read every one.")));
    shots->take("5-sent", "Report a problem");
    ASSERT_EQ(server->posts().size(), 1u);
    EXPECT_NE(server->posts()[0].body.find("letters go missing"), std::string::npos);
    ASSERT_TRUE(press(titled("Close")));
    ASSERT_TRUE(gone(titled("Send")));
    shots->take("6-answered");

    // Leaving from the settings: the deletion reaches the server and diagnostics go off.
    ASSERT_TRUE(press(titleStarts("Settings")));
    ASSERT_TRUE(present(titled("Beta diagnostics: sent as part of the beta.")));
    if (const auto window = findWindow(desktop->server.name(), "Ambrel — Simulation mode"))
        wheelDown(x->display, window->id, 20);
    shots->take("7-settings");
    ASSERT_TRUE(press(titled("Leave the beta and delete my data…")));
    ASSERT_TRUE(present(titled("Leave the beta?")));
    shots->take("8-leave", "Leave the beta?");
    ASSERT_TRUE(press(titled("Leave the beta and delete my data")));
    ASSERT_TRUE(present(titled("Diagnostics: off.")));
    EXPECT_TRUE(gone(titled("Leave the beta?")));
    shots->take("9-left");
    const auto requests = server->requests();
    EXPECT_EQ(requests.back(), "/answer/200/reference.json/diagnostics/delete");

    const std::string state = this->state();
    EXPECT_NE(state.find("\"leftBetaAt\""), std::string::npos) << state;
    EXPECT_EQ(state.find("\"leftBetaAt\" : null"), std::string::npos) << state;
    EXPECT_NE(state.find("\"sharp\""), std::string::npos) << state;
}

// A tester who leaves from the notice while the server cannot be reached: the leave sheet keeps its title in place
// as its failure text comes, and closing it ends the notice too, the leave recorded.
TEST_F(BetaWalkProgramTest, LeavingFromTheNoticeOfflineEndsTheNoticeOnCancel)
{
    // Nothing listens on the discard port of this computer.
    start("https://127.0.0.1:9/");
    ASSERT_NO_FATAL_FAILURE(toTheNotice("offline-1-notice"));
    ASSERT_TRUE(press(titled("Leave the beta and delete my data…")));
    std::optional<Found> sheet;
    ASSERT_TRUE(until([&] { return (sheet = findWindow(desktop->server.name(), "Leave the beta?")) && sheet->viewable; }));
    shots->take("offline-2-leave", "Leave the beta?");
    ASSERT_TRUE(press(titled("Leave the beta and delete my data")));
    ASSERT_TRUE(present(titleStarts("You left the beta and your data on this computer is deleted.")));
    shots->take("offline-3-failed", "Leave the beta?");
    EXPECT_TRUE(findElement(*tree, pid, titled("Start testing"))) << "the notice waits for the leave sheet";
    ASSERT_TRUE(press(titled("Cancel")));
    EXPECT_TRUE(gone(titled("Start testing")));
    EXPECT_TRUE(gone(titled("Leave the beta?")));
    shots->take("offline-4-closed");
    EXPECT_EQ(state().find("\"leftBetaAt\" : null"), std::string::npos) << state();
}

} // namespace
} // namespace amb::test
