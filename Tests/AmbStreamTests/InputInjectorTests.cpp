/*
 * Checks how InputInjector turns an InputEvent into a SyntheticEvent and hands it to an
 * EventPoster. It covers wheel rounding and clamping, positions offset by the window origin, the
 * fields each kind carries, refusal of positions the display cannot address, and the route chosen
 * by the injector's mode. RecordingPoster stands in for the poster and records every call, so the
 * tests see both what was posted and that refused events post nothing. A last test maps wire key
 * codes to modifier flags.
 */
#include "AmbStream/Input/InputInjector.h"
#include "AmbCore/Wire/KeyCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using amb::InputEvent;
using amb::InputInjector;
using amb::SyntheticEvent;

namespace {

struct RecordingPoster : amb::EventPoster {
    // One entry per post call, holding the event, route, pid and window exactly as passed.
    std::vector<std::tuple<SyntheticEvent, Route, std::int32_t, std::uint32_t>> posted;
    // What post reports back to the injector, true unless a test changes it.
    bool answer = true;
    bool post(const SyntheticEvent& event, Route route, std::int32_t pid, std::uint32_t window) override
    {
        posted.emplace_back(event, route, pid, window);
        return answer;
    }
};

InputEvent event(InputEvent::Kind kind, float x = 0, float y = 0)
{
    InputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    // Every event names window 42, which the injector should pass on.
    e.windowID = 42;
    return e;
}

} // namespace

TEST(InputInjector, WheelValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Halves round away from zero (2.5 to 3, -2.5 to -3), magnitudes stop at 10,000, and infinity
    // or NaN become 0.
    const std::pair<float, std::int32_t> cases[] = {
        {12.5f, 13}, {-0.4f, 0}, {2.5f, 3}, {-2.5f, -3}, {250000.f, 10000}, {-250000.f, -10000},
        {inf, 0}, {std::nanf(""), 0}, {0.f, 0}};
    for (auto [delta, wheel] : cases)
        EXPECT_EQ(InputInjector::wheel(delta), wheel) << delta;
}

TEST(InputInjector, MouseEventsAtWindowOriginWithWindowFields)
{
    auto drag = event(InputEvent::Kind::mouseDrag, 10, 20);
    drag.button = InputEvent::Button::right;
    // The origin is added to the position (100 + 10 = 110, 50 + 20 = 70), while windowX and
    // windowY keep the window-relative values.
    const auto made = InputInjector::makeEvent(drag, {100, 50});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type, SyntheticEvent::Type::mouseDragged);
    EXPECT_EQ(made->button, SyntheticEvent::MouseButton::right);
    EXPECT_EQ(made->x, 110);
    EXPECT_EQ(made->y, 70);
    EXPECT_EQ(made->windowX, 10);
    EXPECT_EQ(made->windowY, 20);
    EXPECT_EQ(made->windowUnderPointer, 42u);
    // A drag carries no click state.
    EXPECT_FALSE(made->clickState);

    auto down = event(InputEvent::Kind::mouseDown);
    down.clickCount = 2;
    down.button = InputEvent::Button::other;
    EXPECT_EQ(InputInjector::makeEvent(down, {})->clickState, 2);
    // The wire's other button becomes the center button.
    EXPECT_EQ(InputInjector::makeEvent(down, {})->button, SyntheticEvent::MouseButton::center);

    auto scroll = event(InputEvent::Kind::scroll);
    scroll.deltaY = 12.5f;
    scroll.deltaX = -0.4f;
    const auto wheel = InputInjector::makeEvent(scroll, {});
    // deltaY feeds wheel1 and deltaX feeds wheel2, each rounded as in WheelValues.
    EXPECT_EQ(wheel->wheel1, 13);
    EXPECT_EQ(wheel->wheel2, 0);
}

TEST(InputInjector, KeyAndFlagsEventsCarryNoPositionOrWindow)
{
    auto flags = event(InputEvent::Kind::flagsChanged, 5, 5);
    flags.modifierFlags = amb::keys::ModifierFlag::shift | amb::keys::ModifierFlag::command;
    flags.keyCode = 56;
    const auto made = InputInjector::makeEvent(flags, {10, 10});
    EXPECT_EQ(made->type, SyntheticEvent::Type::flagsChanged);
    // flagsChanged keeps the flags but drops key code, window and position, even though the input
    // supplied them.
    EXPECT_EQ(made->flags, flags.modifierFlags);
    EXPECT_FALSE(made->keyCode);
    EXPECT_FALSE(made->windowUnderPointer);
    EXPECT_EQ(made->x, 0);

    auto key = event(InputEvent::Kind::keyDown);
    key.keyCode = amb::keys::f1;
    // f1 from the key-code table arrives as 122.
    EXPECT_EQ(InputInjector::makeEvent(key, {})->keyCode, 122);
}

TEST(InputInjector, RefusesPositionsTheDisplayCannotAddress)
{
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite, a NaN, a too-large and a hugely negative position, spread over four kinds.
    const InputEvent bad[] = {event(InputEvent::Kind::mouseMove, inf, 0), event(InputEvent::Kind::mouseDown, 0, std::nanf("")),
                              event(InputEvent::Kind::mouseUp, 40000, 0), event(InputEvent::Kind::scroll, 0, -1e30f)};
    for (const InputEvent& e : bad) {
        auto poster = std::make_unique<RecordingPoster>();
        auto* seen = poster.get();
        InputInjector injector(InputInjector::Mode::hid, std::move(poster));
        EXPECT_FALSE(InputInjector::makeEvent(e, {}));
        // inject refuses too and returns before reaching the poster.
        EXPECT_FALSE(injector.inject(e, {}, 1));
        EXPECT_TRUE(seen->posted.empty());
    }
    // The origin counts too.
    EXPECT_FALSE(InputInjector::makeEvent(event(InputEvent::Kind::mouseMove, 30000, 0), {5000, 0}));
}

TEST(InputInjector, RoutesFollowTheMode)
{
    for (auto mode : {InputInjector::Mode::pid, InputInjector::Mode::hid}) {
        auto poster = std::make_unique<RecordingPoster>();
        auto* seen = poster.get();
        InputInjector injector(mode, std::move(poster));
        // The pid 99 and the event's window 42 reach the poster unchanged.
        EXPECT_TRUE(injector.inject(event(InputEvent::Kind::keyUp), {}, 99));
        ASSERT_EQ(seen->posted.size(), 1u);
        const auto& [posted, route, pid, window] = seen->posted[0];
        EXPECT_EQ(route, mode == InputInjector::Mode::pid ? amb::EventPoster::Route::pid : amb::EventPoster::Route::hid);
        EXPECT_EQ(pid, 99);
        EXPECT_EQ(window, 42u);
        // route() for a scroll event follows the mode the same way.
        EXPECT_EQ(InputInjector::route(event(InputEvent::Kind::scroll), mode) == InputInjector::Route::pid,
                  mode == InputInjector::Mode::pid);
    }
    // With no poster, inject reports failure.
    InputInjector without(InputInjector::Mode::hid, std::unique_ptr<amb::EventPoster>());
    EXPECT_FALSE(without.inject(event(InputEvent::Kind::keyUp), {}, 0));
}

TEST(KeyCodes, ModifierKeysDriveTheirFlags)
{
    using namespace amb::keys::ModifierFlag;
    // The left and right keys of each modifier map to the same flag; non-modifier keys give none.
    const std::pair<std::uint16_t, std::optional<std::uint32_t>> cases[] = {
        {55, command}, {54, command}, {56, shift}, {60, shift}, {57, capsLock}, {58, option}, {61, option},
        {59, control}, {62, control}, {63, function}, {0, std::nullopt}, {122, std::nullopt}};
    for (auto [wire, flag] : cases)
        EXPECT_EQ(amb::keys::modifierFlagOfKey(wire), flag) << wire;
}
