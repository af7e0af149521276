#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace amb {

// A–Z to a–z, every other byte unchanged, whatever the process locale: for names, extensions and hex digits
// that are ASCII by definition. Text that may be any script goes through DiagnosticsText::lowercased.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

// Each byte as two lower-case hexadecimal digits, in order.
inline std::string lowerHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

} // namespace amb
