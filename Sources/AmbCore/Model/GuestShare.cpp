/*
 * Parses the host's transport choice text. It splits the text into words on Unicode white space
 * decoded from UTF-8, then accepts exactly "tcp" followed by a private IPv4 address. The address
 * check splits on dots and reads each piece as a signed decimal octet.
 */
#include "AmbCore/Model/GuestShare.h"

#include <cstdint>
#include <vector>

namespace amb::GuestShare {
namespace {

// Code points with the Unicode White_Space property.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The code point at `at` and its length in bytes; a byte that starts no valid sequence counts as itself.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // Length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. A continuation byte or 0xF8 and above gives 0 and is taken as a single byte.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text also falls back to one byte, so decoding never
    // reads past the end.
    if (length <= 1 || at + length > text.size())
        return {lead, 1};
    // Keeps the lead's payload bits, then adds six bits per continuation byte. For E2 80 A8, 0x7F
    // >> 3 = 0x0F gives 0x2, then 0x80, then 0x2028, a white-space code point.
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    size_t start = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto [c, length] = codePointAt(text, at);
        if (isWhiteSpace(c)) {
            // A word is pushed only when it has bytes, so runs of white space give no empty words.
            if (at > start)
                result.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    // Picks up a final word that has no white space after it.
    if (start < text.size())
        result.push_back(text.substr(start));
    return result;
}

std::optional<uint8_t> octet(std::string_view piece)
{
    bool negative = false;
    // At most one leading sign is stripped; "+-5" then fails on the '-'.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        // Checked after each digit, so a long piece cannot overflow: "0256" fails at its last
        // digit, while "0010" gives 10.
        if (value > 255)
            return std::nullopt;
    }
    // "-0" passes, but any other negative value is rejected.
    if (negative && value != 0)
        return std::nullopt;
    return uint8_t(value);
}

} // namespace

bool isPrivateIPv4(std::string_view text)
{
    std::vector<uint8_t> numbers;
    size_t pieces = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // i == text.size() acts as a final dot, so the last piece is handled too.
        if (i < text.size() && text[i] != '.')
            continue;
        // Empty pieces from doubled, leading or trailing dots are skipped: "10..0.0.1" counts four
        // pieces and is accepted.
        if (i > start) {
            ++pieces;
            if (pieces > 4)
                return false;
            // A piece that is not an octet is counted but not stored, so the size check below
            // rejects the text.
            if (auto number = octet(text.substr(start, i - start)))
                numbers.push_back(*number);
        }
        start = i + 1;
    }
    if (pieces != 4 || numbers.size() != 4)
        return false;
    const uint8_t a = numbers[0];
    const uint8_t b = numbers[1];
    // In 172.16/12 the second number runs from 16 to 31, which is b >> 4 == 1; 172.31 passes,
    // 172.32 does not.
    return a == 10 || (a == 192 && b == 168) || (a == 172 && (b >> 4) == 1);
}

std::optional<std::string> tcpHost(std::string_view transportChoice)
{
    const auto found = words(transportChoice);
    // Exactly two words, the first being the lowercase text "tcp".
    if (found.size() != 2 || found[0] != "tcp" || !isPrivateIPv4(found[1]))
        return std::nullopt;
    // Copied into a string because the words are views into the caller's text.
    return std::string(found[1]);
}

} // namespace amb::GuestShare
