/*
 * Reads the numeric components of a version text and compares two texts by them. parts splits the
 * text into grapheme clusters, so a digit carrying a combining mark is not a digit. It then takes
 * the first run of digits and dots and converts the pieces. compare pads the shorter list with
 * zeros.
 */
#include "AmbCore/Compat/VersionNumber.h"

#include "AmbCore/Scanner/Graphemes.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace amb::VersionNumber {
namespace {

constexpr std::size_t maxParts = 6;

// A cluster of one ASCII byte is a plain character; a digit with a combining mark is longer.
bool isDigit(std::string_view cluster) { return cluster.size() == 1 && cluster[0] >= '0' && cluster[0] <= '9'; }

} // namespace

std::vector<std::int64_t> parts(std::string_view text)
{
    const auto clusters = Graphemes::split(text);
    // Text before the first digit is skipped, so "v2.1 beta" gives the run "2.1".
    auto start = std::find_if(clusters.begin(), clusters.end(), isDigit);
    std::string run;
    for (auto it = start; it != clusters.end() && (isDigit(*it) || *it == "."); ++it)
        run += *it;

    std::vector<std::int64_t> result;
    std::size_t begin = 0;
    // A trailing dot leaves begin equal to run.size(); that last pass finds an empty piece and the
    // loop ends. An empty run gives an empty list.
    while (begin <= run.size() && result.size() < maxParts) {
        const std::size_t dot = std::min(run.find('.', begin), run.size());
        // Empty pieces between consecutive dots are skipped, so "1..2" yields 1 and 2.
        if (dot > begin) {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(run.data() + begin, run.data() + dot, value);
            // Overflow makes from_chars fail, so that piece counts as 0 but still takes its place.
            result.push_back(error == std::errc() && end == run.data() + dot ? value : 0);
        }
        begin = dot + 1;
    }
    return result;
}

int compare(std::string_view a, std::string_view b)
{
    const auto left = parts(a);
    const auto right = parts(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace amb::VersionNumber
