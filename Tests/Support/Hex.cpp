/*
 * Turns a spaced hex string into bytes, two digits per byte.
 */
#include "Support/Hex.h"

#include <stdexcept>
#include <string>

namespace amb::test {

Bytes hex(std::string_view text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);
    // Spaces are dropped before the digits are paired, so "4 1" is one byte; an odd digit count
    // throws before any byte is made.
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits");
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace amb::test
