#include "AmbCore/Scanner/Utf8.h"

#include <cstdint>

namespace amb::Utf8 {
namespace {

// Length of the well-formed sequence starting at p, or 0 when none starts there.
int sequenceLength(const std::uint8_t* p, const std::uint8_t* end)
{
    const std::uint8_t c = *p;
    if (c < 0x80)
        return 1;
    int length = 0;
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
    if (end - p < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

bool isValid(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::string repaired(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(text.substr(static_cast<std::size_t>(p - begin), static_cast<std::size_t>(length)));
            p += length;
        }
    }
    return out;
}

} // namespace amb::Utf8
