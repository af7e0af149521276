/*
 * Checks how InputMapper turns host-side mouse and key events into InputEvents for one window. It
 * covers the kind and button taken from the event type, which events are dropped, sequence
 * numbering, position flipping, click counts, scrolling and modifier masking. The host helper
 * builds an event of a given type and position; view is 600 high and flipped.
 */
#include "AmbStream/Input/InputMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using amb::InputEvent;
using amb::InputMapper;
using Type = InputMapper::EventType;

namespace {

InputMapper::HostEvent host(Type type, double x = 0, double y = 0)
{
    InputMapper::HostEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    return event;
}

const InputMapper::View view{600, true};

} // namespace

TEST(InputMapper, KindsAndButtonsByEventType)
{
    struct Case {
        const char* name;
        Type type;
        std::int64_t buttonNumber;
        InputEvent::Kind kind;
        InputEvent::Button button;
    };
    // Only mouseMoved takes its button from buttonNumber (1 right, 2 other, negative left); the
    // other types take it from the type, and key or scroll events report left.
    const Case cases[] = {
        {"leftMouseDown", Type::leftMouseDown, 0, InputEvent::Kind::mouseDown, InputEvent::Button::left},
        {"rightMouseUp", Type::rightMouseUp, 0, InputEvent::Kind::mouseUp, InputEvent::Button::right},
        {"rightMouseDragged", Type::rightMouseDragged, 0, InputEvent::Kind::mouseDrag, InputEvent::Button::right},
        {"otherMouseDown", Type::otherMouseDown, 0, InputEvent::Kind::mouseDown, InputEvent::Button::other},
        {"mouseMoved 2", Type::mouseMoved, 2, InputEvent::Kind::mouseMove, InputEvent::Button::other},
        {"mouseMoved 1", Type::mouseMoved, 1, InputEvent::Kind::mouseMove, InputEvent::Button::right},
        {"mouseMoved -3", Type::mouseMoved, -3, InputEvent::Kind::mouseMove, InputEvent::Button::left},
        {"scrollWheel", Type::scrollWheel, 0, InputEvent::Kind::scroll, InputEvent::Button::left},
        {"keyDown", Type::keyDown, 5, InputEvent::Kind::keyDown, InputEvent::Button::left},
        {"flagsChanged", Type::flagsChanged, 1, InputEvent::Kind::flagsChanged, InputEvent::Button::left},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh mapper for window 7, which every mapped event must carry.
        InputMapper mapper(7);
        auto event = host(c.type);
        event.buttonNumber = c.buttonNumber;
        const auto mapped = mapper.map(event, view);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->kind, c.kind) << c.name;
        EXPECT_EQ(mapped->button, c.button) << c.name;
        EXPECT_EQ(mapped->windowID, 7u);
    }
}

TEST(InputMapper, OtherTypesGiveNothingAndUseNoNumber)
{
    InputMapper mapper(1);
    EXPECT_FALSE(mapper.map(host(Type::mouseEntered), view));
    EXPECT_FALSE(mapper.map(host(Type::other), view));
    // Dropped events leave the sequence at 0, and the first mapped event gets 1.
    EXPECT_EQ(mapper.sequence, 0u);
    EXPECT_EQ(mapper.map(host(Type::mouseMoved), view)->sequence, 1u);
    EXPECT_EQ(mapper.map(host(Type::keyUp), view)->sequence, 2u);
    // The counter wraps: after 0xFFFFFFFF the next event is numbered 0.
    mapper.sequence = 0xFFFFFFFFu;
    EXPECT_EQ(mapper.map(host(Type::keyUp), view)->sequence, 0u);
}

TEST(InputMapper, PositionsClicksScrollAndFlags)
{
    InputMapper mapper(1);
    // A flipped view keeps coordinates as given, even at the corner; unflipped, y becomes 600 -
    // 100 = 500.
    auto corner = mapper.map(host(Type::leftMouseDown, 800, 600), view);
    EXPECT_EQ(corner->x, 800.f);
    EXPECT_EQ(corner->y, 600.f);
    // An unflipped view counts y from the bottom.
    EXPECT_EQ(mapper.map(host(Type::leftMouseDown, 10, 100), InputMapper::View{600, false})->y, 500.f);

    auto click = host(Type::leftMouseDown);
    click.clickCount = 3;
    EXPECT_EQ(mapper.map(click, view)->clickCount, 3);
    click.clickCount = 1000;
    // Click counts are capped at 255, and a mouse move reports 0 whatever it was given.
    EXPECT_EQ(mapper.map(click, view)->clickCount, 255);
    auto moved = host(Type::mouseMoved);
    moved.clickCount = 2;
    EXPECT_EQ(mapper.map(moved, view)->clickCount, 0);

    auto pixels = host(Type::scrollWheel, 5, 5);
    pixels.scrollingDeltaY = 3.5;
    pixels.hasPreciseScrollingDeltas = true;
    // Precise deltas pass through as they are; the line deltas below are multiplied by 10.
    EXPECT_EQ(mapper.map(pixels, view)->deltaY, 3.5f);
    auto line = host(Type::scrollWheel);
    line.scrollingDeltaY = 1;
    line.scrollingDeltaX = -1;
    auto lineEvent = mapper.map(line, view);
    EXPECT_EQ(lineEvent->deltaY, 10.f);
    EXPECT_EQ(lineEvent->deltaX, -10.f);

    auto key = host(Type::flagsChanged, 40, 40);
    key.keyCode = 57;
    key.modifierFlags = 0x0012FFFF;
    auto flags = mapper.map(key, view);
    EXPECT_EQ(flags->keyCode, 57);
    // Only the bits from 16 upward survive: 0x0012FFFF becomes 0x00120000.
    EXPECT_EQ(flags->modifierFlags, 0x00120000u);
    // flagsChanged drops its position.
    EXPECT_EQ(flags->x, 0.f);
    EXPECT_EQ(flags->y, 0.f);
    auto keyDown = host(Type::keyDown);
    keyDown.keyCode = 12;
    keyDown.modifierFlags = 1u << 20;
    EXPECT_EQ(mapper.map(keyDown, view)->keyCode, 12);
    // Mouse events never carry a key code.
    auto mouse = host(Type::leftMouseUp);
    mouse.keyCode = 9;
    EXPECT_EQ(mapper.map(mouse, view)->keyCode, 0);
}

TEST(InputMapper, ExplicitValuesAreUsedAsPassed)
{
    InputMapper mapper(3);
    // A key event given a click count of 300 still reports 255, and the flags lose their low 16
    // bits as host events do.
    const auto event = mapper.map(Type::keyDown, 12.5, 7, 1, 300, 122, 0x0004FFFF, 2.25, -1);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->x, 12.5f);
    EXPECT_EQ(event->y, 7.f);
    EXPECT_EQ(event->deltaX, 2.25f);
    EXPECT_EQ(event->clickCount, 255);
    EXPECT_EQ(event->button, InputEvent::Button::left);
    EXPECT_EQ(event->modifierFlags, 0x00040000u);
    // A new mapper's first event is numbered 1.
    EXPECT_EQ(event->sequence, 1u);
}
