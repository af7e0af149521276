#pragma once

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

} // namespace amb
