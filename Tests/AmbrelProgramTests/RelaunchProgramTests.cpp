#include "ProgramAccessibility.h"
#include "ProgramRun.h"

#include "Support/AccessibilitySession.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <vector>

namespace amb::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file's bytes; empty when it cannot be read.
std::string stored(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The live processes whose home is `home`: the program, its agent, and the restart's shell, which is no child
// of this test.
std::vector<pid_t> processesOf(const fs::path& home)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (processExists(pid) && stored(entry.path() / "environ").find("HOME=" + home.string() + '\0') != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

// The running Ambrel of that home other than `besides`.
std::optional<pid_t> otherAmbrel(pid_t besides, const fs::path& home)
{
    const fs::path program = fs::canonical(AMB_AMBREL);
    for (const pid_t pid : processesOf(home)) {
        std::error_code unreadable;
        if (pid != besides && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable) == program)
            return pid;
    }
    return std::nullopt;
}

// Ends everything the test's user still runs, whatever the test found: asked first, then killed.
struct EndAll {
    fs::path home;
    ~EndAll()
    {
        const auto asked = std::chrono::steady_clock::now();
        until([&] {
            const auto left = processesOf(home);
            const bool patient = std::chrono::steady_clock::now() - asked < 10s;
            for (const pid_t pid : left)
                ::kill(pid, patient ? SIGTERM : SIGKILL);
            return left.empty();
        });
    }
};

// An open popup holds the keyboard: a grab of our own is refused then.
bool keyboardGrabbed(Display* display)
{
    const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return result == AlreadyGrabbed;
}

void key(Display* display, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
}

// The language card's "Restart Now" in the real program: the process ends through its quit path, and once it is
// gone a new Ambrel starts from the same path, in the language just chosen.
TEST(RelaunchProgramTest, RestartNowStartsTheProgramAgainInTheChosenLanguage)
{
    if (!AccessibilitySession::shared())
        GTEST_SKIP() << "no test display or D-Bus session";
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    writeFile(user.stateFile(), R"({"acceptedPersonalUseTerms": true, "onboardingDone": true})");
    const fs::path home = user.folder / "home";
    const fs::path defaults = home / ".config/Ambrel/defaults.json";
    const EndAll endAll {home};
    AtspiTree tree;
    std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(desktop.server.name().c_str()), XCloseDisplay);
    ASSERT_TRUE(x);

    std::optional<pid_t> again;
    {
        AccessibleAmbrel ambrel(user);
        const pid_t first = ambrel.process.pid();
        ASSERT_TRUE(pressWhenReady(tree, first, titled("Settings")));
        // The picker reads as its current item here; its first action opens its list, which takes the keyboard.
        // "Deutsch" is the third item.
        std::shared_ptr<AXElement> picker;
        ASSERT_TRUE(until([&] {
            picker = findElement(tree, first, [](AXElement& e) {
                return e.role() != AXRole::staticText && e.title() == "Same as the system";
            });
            return picker && picker->enabled().value_or(false);
        }));
        ASSERT_TRUE(until([&] {
            if (!keyboardGrabbed(x.get()) && !picker->press())
                return false;
            if (!until([&] { return keyboardGrabbed(x.get()); }, 5s))
                return false;
            for (const KeySym symbol : {XK_Home, XK_Down, XK_Down, XK_Return})
                key(x.get(), symbol);
            return until([&] { return stored(defaults).find(R"("de")") != std::string::npos; }, 5s);
        })) << "the choice is stored at once";
        ASSERT_TRUE(pressWhenReady(tree, first, titled("Restart Now")));

        ASSERT_TRUE(ambrel.process.waitFor(60s)) << "the first process quits";
        EXPECT_EQ(ambrel.process.exitStatus()->exitCode(), 0);
        EXPECT_FALSE(processExists(first));
        ASSERT_TRUE(until([&] { return (again = otherAmbrel(first, home)).has_value(); })) << "no second start";
        EXPECT_NE(*again, first);
    }
    EXPECT_NE(stored(defaults).find(R"("AppleLanguages")"), std::string::npos) << stored(defaults);
    EXPECT_TRUE(until([&] {
        const auto window = findWindow(desktop.server.name(), "Ambrel — Simulationsmodus");
        return window && window->viewable;
    })) << "the new window speaks German\n" << tool(desktop.server.name(), "xwininfo", {"-root", "-tree"});
}

} // namespace
} // namespace amb::test
