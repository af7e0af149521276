#include "ProgramRun.h"

#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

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
        waitFor([&] { return (window = findWindow(desktop.server.name(), title)) && window->viewable; });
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
        EXPECT_TRUE(waitFor([&] {
            if (const auto button = primaryButton(x.display, sheet->id))
                click(x.display, *button);
            return waitFor(sent, std::chrono::seconds(5));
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
    ASSERT_TRUE(waitFor([&] {
        email = primaryButton(run.x.display, sheet, 24);
        return email && !run.server.posts().empty();
    }));
    std::string link;
    EXPECT_TRUE(waitFor([&] {
        click(run.x.display, *email);
        return waitFor([&] { return !(link = readAll(run.opened)).empty(); }, std::chrono::seconds(3));
    }));
    EXPECT_TRUE(link.starts_with("mailto:support@ambrel.app?subject=Ambrel%20problem%20report%20%28app%29")) << link;
    EXPECT_NE(link.find("the%20window%20stays%20black"), std::string::npos) << link;
    EXPECT_FALSE(fs::exists(run.queuedReports()));
}

} // namespace
} // namespace amb::test
