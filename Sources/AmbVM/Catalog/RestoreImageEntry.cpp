/*
 * Turns version text into numbers, which the catalog uses for newest-first ordering and for
 * matching a major version.
 */
#include "AmbVM/Catalog/RestoreImageEntry.h"

#include <charconv>

namespace amb {

std::vector<std::int64_t> versionComponents(std::string_view version)
{
    std::vector<std::int64_t> out;
    std::string_view rest = version;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        // Leading, trailing or repeated dots add no component: "15..1" gives [15,1].
        if (piece.empty())
            continue;
        // One leading '+' is dropped, so "+3" gives 3. Anything else that is not a whole number
        // gives 0: "15.1b" gives [15,0], and a lone "+" gives 0.
        if (piece.front() == '+')
            piece.remove_prefix(1);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        const bool whole = error == std::errc() && end == piece.data() + piece.size() && !piece.empty()
            && piece.front() != '+';
        out.push_back(whole ? value : 0);
    }
    return out;
}

std::vector<std::int64_t> RestoreImageEntry::versionComponents() const
{
    return amb::versionComponents(productVersion);
}

std::int64_t RestoreImageEntry::majorVersion() const
{
    const auto parts = versionComponents();
    // A version that is empty or only dots has major 0.
    return parts.empty() ? 0 : parts.front();
}

} // namespace amb
