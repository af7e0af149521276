/*
 * Checks the fixed 40-byte wire form of InputEvent: encoding through a ByteWriter, decoding from a
 * ByteReader, and which byte values decode must refuse. The helpers wrap one encode or decode call
 * so each test can edit raw bytes between the two. The malformed cases also check that a failed
 * decode leaves the reader at offset 0.
 */
#include "AmbCore/Wire/InputEvent.h"
#include "AmbCore/Wire/WireError.h"
#include "Support/Hex.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <limits>

namespace amb {
namespace {

Bytes encoded(const InputEvent& event)
{
    ByteWriter writer(InputEvent::size);
    event.encode(writer);
    return writer.data;
}

InputEvent decoded(const Bytes& bytes)
{
    ByteReader reader(bytes);
    return InputEvent::decode(reader);
}

// Stores the bits of a float little-endian at offset, lowest byte first, so tests can plant exact
// bit patterns such as NaN.
void setFloat(Bytes& bytes, size_t offset, std::uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

TEST(InputEvent, ReferenceEventRoundTrips)
{
    InputEvent event;
    event.kind = InputEvent::Kind::mouseDown;
    event.button = InputEvent::Button::right;
    event.clickCount = 2;
    event.windowID = 7;
    event.x = 10.5f;
    event.y = 20.25f;
    event.sequence = 3;
    const Bytes bytes = encoded(event);
    ASSERT_EQ(bytes.size(), 40u);
    // Byte 0 is the kind, byte 1 the button, byte 2 the click count, byte 3 is reserved, and bytes
    // 4 to 7 hold window id 7 little-endian.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), test::hex("02 01 02 00 07 00 00 00"));
    EXPECT_EQ(decoded(bytes), event);
}

TEST(InputEvent, KeyEventKeepsBitsAndReservedBytesAreIgnored)
{
    InputEvent event;
    event.kind = InputEvent::Kind::keyDown;
    event.keyCode = 0xBEEF;
    event.modifierFlags = 0x80100108;
    Bytes bytes = encoded(event);
    // These offsets are filled with 0xFF, yet decoding gives the same event and re-encoding writes
    // them back as before, so these bytes carry nothing.
    for (size_t offset : {3u, 26u, 27u, 36u, 37u, 38u, 39u})
        bytes[offset] = 0xFF;
    const InputEvent back = decoded(bytes);
    EXPECT_EQ(back, event);
    EXPECT_FALSE(back.isMouse());
    EXPECT_EQ(encoded(back), encoded(event));
}

TEST(InputEvent, IsMouseForPointerKindsOnly)
{
    using K = InputEvent::Kind;
    const std::pair<K, const char*> kinds[] = {{K::mouseMove, "mouseMove"}, {K::mouseDown, "mouseDown"},
                                               {K::mouseUp, "mouseUp"},     {K::mouseDrag, "mouseDrag"},
                                               {K::scroll, "scroll"},       {K::keyDown, "keyDown"},
                                               {K::keyUp, "keyUp"},         {K::flagsChanged, "flagsChanged"}};
    // Fails to compile if a kind is added to allKinds without being listed here.
    static_assert(std::size(kinds) == InputEvent::allKinds.size());
    for (const auto& [kind, name] : kinds) {
        InputEvent event;
        event.kind = kind;
        const bool pointer = kind != InputEvent::Kind::keyDown && kind != InputEvent::Kind::keyUp &&
                             kind != InputEvent::Kind::flagsChanged;
        EXPECT_EQ(event.isMouse(), pointer) << name;
    }
}

TEST(InputEvent, RefusesMalformedEvents)
{
    const Bytes valid = encoded(InputEvent{});
    auto with = [&](size_t offset, std::uint8_t value) {
        Bytes bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    auto withFloat = [&](size_t offset, std::uint32_t bits) {
        Bytes bytes = valid;
        setFloat(bytes, offset, bits);
        return bytes;
    };
    struct Case {
        Bytes bytes;
        WireError expected;
    };
    // Bytes 0 and 1 hold kind and button. Offsets 8, 12, 16 and 20 are four floats, planted here
    // as a quiet NaN, positive infinity, negative infinity and a signalling NaN. One byte short of
    // 40 counts as truncated.
    const Case cases[] = {
        {with(0, 0), WireError::malformedPayload("input kind 0")},
        {with(0, 9), WireError::malformedPayload("input kind 9")},
        {with(1, 3), WireError::malformedPayload("button 3")},
        {withFloat(8, 0x7FC00000), WireError::malformedPayload("non-finite coordinate")},
        {withFloat(12, 0x7F800000), WireError::malformedPayload("non-finite coordinate")},
        {withFloat(16, 0xFF800000), WireError::malformedPayload("non-finite coordinate")},
        {withFloat(20, 0x7F800001), WireError::malformedPayload("non-finite coordinate")},
        {Bytes(valid.begin(), valid.begin() + 39), WireError::truncated()},
    };
    for (const auto& c : cases) {
        ByteReader reader(c.bytes);
        try {
            InputEvent::decode(reader);
            ADD_FAILURE() << "accepted, expected " << c.expected.description();
        } catch (const WireError& error) {
            EXPECT_EQ(error, c.expected);
            // A refused event consumes nothing, so the reader still stands at its start.
            EXPECT_EQ(reader.offset(), 0);
        }
    }
}

TEST(InputEvent, AcceptsExtremeFiniteValues)
{
    InputEvent event;
    event.kind = InputEvent::Kind::scroll;
    event.x = std::numeric_limits<float>::max();
    // -0.0f equals 0.0f under ==, so the sign bit is checked separately below.
    event.y = -0.0f;
    event.deltaY = -std::numeric_limits<float>::max();
    const InputEvent back = decoded(encoded(event));
    EXPECT_EQ(back, event);
    EXPECT_TRUE(std::signbit(back.y));
}

} // namespace
} // namespace amb
