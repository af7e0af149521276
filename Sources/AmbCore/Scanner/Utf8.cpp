#include "AmbCore/Scanner/Utf8.h"

#include <cstdint>

namespace amb::Utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `p`, or 0 when there is none.
std::size_t sequenceLength(const std::uint8_t* p, const std::uint8_t* end)
{
    const std::uint8_t c = *p;
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// The text with U+FFFD for every sequence `replace` picks; a byte that starts no well-formed sequence comes as
// length 0 and is replaced alone.
template <typename Replace>
std::string replacing(std::string_view text, Replace replace)
{
    std::string out;
    out.reserve(text.size());
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t length = sequenceLength(p, end);
        if (replace(p, length))
            out += replacement;
        else
            out.append(text.substr(static_cast<std::size_t>(p - begin), length));
        p += length == 0 ? 1 : length;
    }
    return out;
}

} // namespace

bool isValid(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::string printable(std::string_view text)
{
    return replacing(text, [](const std::uint8_t* p, std::size_t length) {
        // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
        return length == 0 || (length == 1 && (*p < 0x20 || *p == 0x7F)) ||
               (length == 2 && p[0] == 0xC2 && p[1] < 0xA0);
    });
}

std::string repaired(std::string_view text)
{
    return replacing(text, [](const std::uint8_t*, std::size_t length) { return length == 0; });
}

} // namespace amb::Utf8
