/*
 * Writes and reads the fixed-layout binary input event of 40 bytes: three one-byte fields and a
 * pad byte, the window ID, four floats, the key code with two pad bytes, the flags, the sequence
 * and four trailing pad bytes. decode must mirror encode's order and padding exactly.
 */
#include "AmbCore/Wire/InputEvent.h"

#include "AmbCore/Wire/WireError.h"

#include <cmath>
#include <fmt/format.h>

namespace amb {

void InputEvent::encode(ByteWriter& writer) const
{
    // kind and button go out as their raw enum values, which decode maps back through kindFromRaw
    // and buttonFromRaw.
    writer.u8(static_cast<std::uint8_t>(kind));
    writer.u8(static_cast<std::uint8_t>(button));
    writer.u8(clickCount);
    writer.zeros(1);
    writer.u32(windowID);
    writer.f32(x);
    writer.f32(y);
    writer.f32(deltaX);
    writer.f32(deltaY);
    writer.u16(keyCode);
    writer.zeros(2);
    writer.u32(modifierFlags);
    writer.u32(sequence);
    writer.zeros(4);
}

InputEvent InputEvent::decode(ByteReader& reader)
{
    // Read from a copy so that a failure leaves the caller's reader where it was.
    ByteReader in = reader;
    InputEvent event;
    const auto rawKind = in.u8();
    const auto kind = kindFromRaw(rawKind);
    // An unknown kind or button byte is rejected rather than cast to an enum value that does not
    // exist.
    if (!kind)
        throw WireError::malformedPayload(fmt::format("input kind {}", rawKind));
    event.kind = *kind;
    const auto rawButton = in.u8();
    const auto button = buttonFromRaw(rawButton);
    if (!button)
        throw WireError::malformedPayload(fmt::format("button {}", rawButton));
    event.button = *button;
    event.clickCount = in.u8();
    in.skip(1);
    event.windowID = in.u32();
    event.x = in.f32();
    event.y = in.f32();
    event.deltaX = in.f32();
    event.deltaY = in.f32();
    // The check runs after all four floats are read; a NaN or infinity in any of them rejects the
    // whole event.
    for (float value : {event.x, event.y, event.deltaX, event.deltaY})
        if (!std::isfinite(value))
            throw WireError::malformedPayload("non-finite coordinate");
    event.keyCode = in.u16();
    in.skip(2);
    event.modifierFlags = in.u32();
    event.sequence = in.u32();
    in.skip(4);
    // The caller's reader advances only here, after every check has passed.
    reader = in;
    return event;
}

} // namespace amb
