/*
 * Encodes and decodes standard base64, using a reverse lookup table built at compile time.
 * `encode` packs each three bytes into 24 bits and writes four digits, padding the last group with
 * "=". `decode` reverses this group by group and refuses any text that `encode` would not have
 * produced.
 */
#include "AmbCore/Json/Base64.h"

#include <array>

namespace amb::Base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte to its digit value, or to -1 for any byte outside the alphabet, "=" included.
constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto table = makeTable();

} // namespace

std::string encode(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Four digits per started group of three: 4 bytes reserve (6 / 3) * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // E.g. "Man" is 0x4D616E, which splits into the 6-bit digits 19, 22, 5 and 46, giving
        // "TWFu".
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // One leftover byte gives two digits and "==", two give three digits and "=". E.g. the single
    // byte 0x4D gives digits 19 and 16, so "TQ==".
    if (const size_t left = bytes.size() - i; left > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (left == 2)
            v |= bytes[i + 1] << 8;
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(left == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> decode(std::string_view text)
{
    // The empty text passes every check and decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group can be short. An "=" anywhere else fails the table lookup, e.g.
        // "A=A=" has padding 1, so its second character is looked up and refused.
        const size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int d = 0;
            // Padding positions add zero bits, so `v` still holds 24 bits and the byte shifts
            // below stay the same.
            if (k < digits) {
                d = table[static_cast<unsigned char>(text[i + k])];
                if (d < 0)
                    return std::nullopt;
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        // Two digits give one byte, three give two, four give three.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (digits >= 3)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (digits == 4)
            out.push_back(static_cast<std::uint8_t>(v));
        // Bits below the last full byte must be zero, so every byte string has exactly one text.
        if ((digits == 2 && (v & 0xFFFF) != 0) || (digits == 3 && (v & 0xFF) != 0))
            return std::nullopt;
    }
    return out;
}

} // namespace amb::Base64
