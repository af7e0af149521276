// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "AmbAgent/GuestInputPath.h"
#include "AmbAgent/WindowManagerAX.h"
#include "AmbCore/Wire/KeyCodes.h"
#include "Platform/X11/EwmhWindowCommands.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Platform/X11/X11Platform.h"
#include "Support/X11/X11TestSupport.h"

using namespace amb;
using namespace amb::test;

namespace {

// The fixture's next report line that starts with `prefix`, skipping others (key-ups, releases).
std::optional<std::string> nextReport(PatternWindow& pattern, const std::string& prefix)
{
    // Reads at most twenty lines, each with a five-second wait, so a fixture that goes quiet or
    // keeps reporting other lines ends in nothing instead of hanging the test.
    for (int i = 0; i < 20; ++i) {
        const auto line = pattern.process.readLine(std::chrono::seconds(5));
        if (!line)
            return std::nullopt;
        // rfind from position 0 can only match at the start, which makes this a prefix test.
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
    return std::nullopt;
}

} // namespace

TEST(GuestInputPath, KeysAndClicksReachTheWindowInBothModes)
{
    WindowManager manager;
    const auto display = x11::XDisplay::shared(testDisplay());
    const auto server = std::make_shared<x11::EwmhWindowServer>(display);
    const auto ax = std::make_shared<WindowManagerAX>(server, std::make_shared<x11::EwmhWindowCommands>(display));
    const auto windows = std::make_shared<ServerWindowList>(server, ServerWindowList::Options {});
    PatternWindow pattern(0.5, 10, "Amb Input", true);

    std::uint32_t sequence = 0;
    // One sequence counter runs across both modes: hid sends 1 to 4 and pid sends 5 to 8.
    for (const auto mode : {InputInjector::Mode::hid, InputInjector::Mode::pid}) {
        SCOPED_TRACE(mode == InputInjector::Mode::hid ? "hid" : "pid");
        const auto echo = std::make_shared<EchoCounter>();
        // Each mode gets a fresh echo counter, so the pid run cannot pass on an echo left by the
        // hid run.
        GuestInputPath input(std::make_shared<InputInjector>(mode, x11::posterFactory(display)), echo, windows, ax);

        InputEvent key;
        key.windowID = pattern.window;
        key.keyCode = keys::f1;
        key.kind = InputEvent::Kind::keyDown;
        key.sequence = ++sequence;
        input.inject(key);
        EXPECT_EQ(nextReport(pattern, "key "), "key ffbe down");
        key.kind = InputEvent::Kind::keyUp;
        key.sequence = ++sequence;
        input.inject(key);
        EXPECT_EQ(nextReport(pattern, "key "), "key ffbe up");

        InputEvent click;
        click.windowID = pattern.window;
        click.x = 21;
        click.y = 34;
        for (const auto kind : {InputEvent::Kind::mouseDown, InputEvent::Kind::mouseUp}) {
            click.kind = kind;
            click.sequence = ++sequence;
            input.inject(click);
        }
        EXPECT_EQ(nextReport(pattern, "button "), "button 1 down 21 34");
        EXPECT_EQ(nextReport(pattern, "button "), "button 1 up 21 34");
        // The echo equals the last sequence injected, which is 4 after the hid run and 8 after the
        // pid run.
        EXPECT_EQ(echo->value(), sequence);

        // A window that does not exist takes nothing, and the echo stays.
        click.windowID = 0x7ffffff0;
        // The sequence jumps 100 past the echo, so if the refused click were echoed the value
        // would change visibly; the next check shows it stays.
        click.sequence = sequence + 100;
        input.inject(click);
        EXPECT_EQ(echo->value(), sequence);
    }
}
