/*
 * Reads the program's arguments by exact match. has and argument look for an option, and argument
 * also takes the word that follows it. run picks the mode in a fixed order. parseSize turns "WxH"
 * into a window size raised to at least the minimum.
 */
#include "Ambrel/App/LaunchOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace amb::LaunchOptions {

bool has(const std::vector<std::string>& arguments, std::string_view option)
{
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

std::optional<std::string> argument(const std::vector<std::string>& arguments, std::string_view option)
{
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    // An option given last counts as absent: ["--migrate"] yields nothing, so run falls through to
    // the next check.
    if (found == arguments.end() || found + 1 == arguments.end())
        return std::nullopt;
    return *(found + 1);
}

bool isPreview(const std::vector<std::string>& arguments)
{
    return has(arguments, "--ui-preview") || has(arguments, "--ui-render-glyph");
}

Run run(const std::vector<std::string>& arguments)
{
    // Order of precedence: --migrate wins over --ui-render-glyph, which wins over --cli.
    if (argument(arguments, "--migrate"))
        return Run::migrate;
    if (argument(arguments, "--ui-render-glyph"))
        return Run::glyphs;
    if (has(arguments, "--cli"))
        return Run::commandLine;
    return Run::graphical;
}

std::vector<std::string> commandLineArguments(const std::vector<std::string>& arguments)
{
    const auto found = std::find(arguments.begin(), arguments.end(), "--cli");
    if (found == arguments.end())
        return {};
    // Everything after the first "--cli" is passed on: ["a", "--cli", "x", "y"] gives ["x", "y"].
    return {found + 1, arguments.end()};
}

std::optional<Size> parseSize(std::string_view text)
{
    std::vector<double> numbers;
    while (!text.empty()) {
        const auto cut = text.find('x');
        const std::string_view piece = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        // Empty pieces are skipped, so "800xx600" still yields two numbers.
        if (piece.empty())
            continue;
        double value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // Decimal numbers only: "inf", "nan" and hexadecimal forms are no size.
        const bool decimal = piece.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
        // Pieces that aren't numbers are dropped silently, so "800xabcx600" still parses as 800 by
        // 600.
        if (error == std::errc() && end == piece.data() + piece.size() && decimal && std::isfinite(value))
            numbers.push_back(value);
    }
    // Exactly two numbers are needed, each at most maximumWindowSide; values that are too small,
    // including negative ones, are raised to the minimum below rather than rejected.
    if (numbers.size() != 2 || numbers[0] > maximumWindowSide || numbers[1] > maximumWindowSide)
        return std::nullopt;
    return Size {std::max(minimumWindowSize.width, numbers[0]), std::max(minimumWindowSize.height, numbers[1])};
}

} // namespace amb::LaunchOptions
