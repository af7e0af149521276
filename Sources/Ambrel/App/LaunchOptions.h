#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The program's own command line, read the same way everywhere: options are whole arguments, matched exactly
// and case-sensitively, and the program path (the first argument) takes part like any other argument.
namespace LaunchOptions {

// What this run is; decided once, in this order of precedence.
enum class Run { migrate, glyphs, commandLine, graphical };

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The main window's default and smallest content size.
inline constexpr Size defaultWindowSize {1120, 720};
inline constexpr Size minimumWindowSize {980, 640};
// Larger sides are refused rather than clamped: no screen is that large.
inline constexpr double maximumWindowSide = 16384;

bool has(const std::vector<std::string>& arguments, std::string_view option);
// The argument right after the option's first occurrence; nothing when absent or last.
std::optional<std::string> argument(const std::vector<std::string>& arguments, std::string_view option);
// Review modes: "--ui-preview" or "--ui-render-glyph" anywhere, with a value or not.
bool isPreview(const std::vector<std::string>& arguments);
Run run(const std::vector<std::string>& arguments);
// Every argument after the first "--cli".
std::vector<std::string> commandLineArguments(const std::vector<std::string>& arguments);
// "1200x800": both numbers raised to the smallest window; nothing unless exactly two finite numbers no larger
// than the largest side remain.
std::optional<Size> parseSize(std::string_view text);

} // namespace LaunchOptions
} // namespace amb
