#pragma once

#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"

#include <array>
#include <cstdint>
#include <optional>

namespace amb {

// One keyboard or mouse event for a guest window: 40 bytes on the input channel.
struct InputEvent {
    static constexpr int size = 40;

    enum class Kind : std::uint8_t {
        mouseMove = 1, mouseDown = 2, mouseUp = 3, mouseDrag = 4, scroll = 5, keyDown = 6, keyUp = 7, flagsChanged = 8
    };
    enum class Button : std::uint8_t { left = 0, right = 1, other = 2 };

    static constexpr std::array<Kind, 8> allKinds = {Kind::mouseMove, Kind::mouseDown, Kind::mouseUp, Kind::mouseDrag,
                                                     Kind::scroll, Kind::keyDown, Kind::keyUp, Kind::flagsChanged};
    static constexpr std::array<Button, 3> allButtons = {Button::left, Button::right, Button::other};

    static constexpr std::optional<Kind> kindFromRaw(std::uint8_t raw)
    {
        if (raw >= 1 && raw <= 8)
            return static_cast<Kind>(raw);
        return std::nullopt;
    }
    static constexpr std::optional<Button> buttonFromRaw(std::uint8_t raw)
    {
        if (raw <= 2)
            return static_cast<Button>(raw);
        return std::nullopt;
    }

    Kind kind = Kind::mouseMove;
    Button button = Button::left;
    std::uint8_t clickCount = 0;
    std::uint32_t windowID = 0;
    float x = 0;
    float y = 0;
    float deltaX = 0;
    float deltaY = 0;
    std::uint16_t keyCode = 0;
    std::uint32_t modifierFlags = 0;
    std::uint32_t sequence = 0;

    bool isMouse() const { return kind <= Kind::scroll; }

    void encode(ByteWriter& writer) const;
    // Reads 40 bytes; throws WireError (malformedPayload "input kind N" / "button N" / "non-finite coordinate",
    // truncated).
    static InputEvent decode(ByteReader& reader);

    // Floats compare as numbers: 0 == -0, NaN equals nothing.
    bool operator==(const InputEvent&) const = default;
};

} // namespace amb
