/*
 * Percent-encodes every byte outside the unreserved set, using uppercase hex digits.
 */
#include "Ambrel/Beta/PercentEncoding.h"

namespace amb::PercentEncoding {
namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

std::string encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, so bytes above 127 give nibbles in 0–15 for indexing digits.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High nibble, then low: a space (0x20) becomes %20 and "+" (0x2B) becomes %2B.
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

} // namespace amb::PercentEncoding
