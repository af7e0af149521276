/*
 * Pins down how launch arguments are read. LaunchOptions picks the kind of run and whether it is a
 * preview by matching whole arguments, and it parses a window size from text. CLI::Options turns
 * command-line arguments into flags, values and positionals, and CLI::splitSteps cuts them into
 * steps. Each test walks a table of Case rows in a loop, and SCOPED_TRACE makes a failing row name
 * its input.
 */
#include "Ambrel/App/LaunchOptions.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/CLIOptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace amb::test {
namespace {

using Args = std::vector<std::string>;
using Kind = LaunchOptions::Run;

// The table shows how the run is chosen. A match needs the exact, case-sensitive whole argument,
// and the first argument is checked like the rest. A value-taking option counts only when another
// argument follows it. When several options are present, a migration with a value wins over a
// glyph run, a glyph run wins over the command line, and the command line wins over a graphical
// run. Preview is set whenever "--ui-render-glyph" or "--ui-preview" appears, with or without a
// value.
TEST(LaunchOptionsTest, WholeArgumentsDecideTheRunAndTheProgramPathTakesPart)
{
    // Each row gives the arguments, the run expected for them and whether they count as a preview.
    struct Case {
        Args arguments;
        Kind run;
        bool preview;
    };
    const Case cases[] = {
        {{"/usr/bin/Ambrel"}, Kind::graphical, false},
        {{"/usr/bin/Ambrel", "--cli"}, Kind::commandLine, false},
        {{"/usr/bin/Ambrel", "--CLI"}, Kind::graphical, false},
        {{"/usr/bin/Ambrel", "--cli=start"}, Kind::graphical, false},
        // The program path is an argument like any other.
        {{"--cli"}, Kind::commandLine, false},
        {{"--migrate", "/Applications/Old.app"}, Kind::migrate, false},
        // "--migrate" as the last argument is ignored.
        {{"Ambrel", "--migrate"}, Kind::graphical, false},
        {{"Ambrel", "--cli", "--migrate"}, Kind::commandLine, false},
        {{"Ambrel", "--migrate", "/p", "--cli"}, Kind::migrate, false},
        {{"Ambrel", "--ui-render-glyph", "/out", "--migrate", "/p"}, Kind::migrate, true},
        {{"Ambrel", "--ui-render-glyph", "/out", "--cli"}, Kind::glyphs, true},
        // Without a value it is no glyph run, yet still a review.
        {{"Ambrel", "--ui-render-glyph"}, Kind::graphical, true},
        {{"Ambrel", "--ui-preview", "settings"}, Kind::graphical, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(LaunchOptions::run(c.arguments), c.run);
        EXPECT_EQ(LaunchOptions::isPreview(c.arguments), c.preview);
    }
    // argument() returns the value after the first occurrence only, and it returns nullopt when
    // the option is the last argument and has no value.
    EXPECT_EQ(LaunchOptions::argument({"Ambrel", "--ui-preview", "a", "--ui-preview", "b"}, "--ui-preview"), "a");
    EXPECT_EQ(LaunchOptions::argument({"Ambrel", "--ui-preview"}, "--ui-preview"), std::nullopt);
    // Everything after the first "--cli" is handed on unchanged, so a later "--cli" becomes an
    // ordinary argument. Anything before it, such as "-v", is dropped, and nothing after it gives
    // an empty list.
    EXPECT_EQ(LaunchOptions::commandLineArguments({"Ambrel", "-v", "--cli", "start", "--cli"}), (Args {"start", "--cli"}));
    EXPECT_EQ(LaunchOptions::commandLineArguments({"Ambrel", "--cli"}), Args {});
}

// The text is cut at lowercase 'x'. Empty pieces and pieces that are not numbers are skipped, so
// "x1200xx800x" and "1200xabcx800" both give 1200x800. Exactly two numbers must remain. A size
// below 980x640 comes back as 980x640, with negative values included. 16384 is still accepted,
// while 16385, numbers too large, infinity and NaN refuse the whole size.
TEST(LaunchOptionsTest, ParseSizeTakesTwoNumbersRaisedToTheSmallestWindowAndRefusesHugeOnes)
{
    using Size = LaunchOptions::Size;
    struct Case {
        const char* text;
        // nullopt means the text is refused.
        std::optional<Size> size;
    };
    const Case cases[] = {
        {"1200x800", Size {1200, 800}},
        {"100x100", Size {980, 640}},
        {"1200.5x900", Size {1200.5, 900}},
        {"x1200xx800x", Size {1200, 800}},
        {"1200xabcx800", Size {1200, 800}},
        {"1200", std::nullopt},
        {"1200x800x600", std::nullopt},
        {"1200X800", std::nullopt},
        {"", std::nullopt},
        {"16384x16384", Size {16384, 16384}},
        {"16385x800", std::nullopt},
        {"1200x1e308", std::nullopt},
        {"1200x1e999", std::nullopt},
        {"infx800", std::nullopt},
        {"1200xnan", std::nullopt},
        {"-5x-5", Size {980, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LaunchOptions::parseSize(c.text), c.size);
    }
}

// An option that is not a flag takes the next argument as its value even when it starts with "--",
// as "--timeout" does with "--window". The five flags store "1" and take no argument. An option at
// the end stores "", a repeated option keeps its last value, and a bare "--" stores the next
// argument under the empty key.
TEST(CommandOptionsTest, FlagsTakeNoValueAndEveryOtherOptionTakesTheNextArgument)
{
    struct Case {
        Args arguments;
        Args positional;
        std::map<std::string, std::string> values;
    };
    const Case cases[] = {
        {{"--timeout", "--window"}, {}, {{"timeout", "--window"}}},
        {{"--setup", "30"}, {"30"}, {{"setup", "1"}}},
        {{"a", "--count"}, {"a"}, {{"count", ""}}},
        {{"--count", "1", "--count", "2", "b"}, {"b"}, {{"count", "2"}}},
        {{"--", "x"}, {}, {{"", "x"}}},
        {{"--yes-download", "--suspend", "--window", "--keep-running", "--setup"},
         {},
         {{"yes-download", "1"}, {"suspend", "1"}, {"window", "1"}, {"keep-running", "1"}, {"setup", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CLI::Options options(c.arguments);
        EXPECT_EQ(options.positional, c.positional);
        EXPECT_EQ(options.values, c.values);
    }
    // "--window" was taken as the value of "--timeout", so no window flag is set. That value is
    // not a decimal number, so integer() falls back to the default 900.
    const CLI::Options windowLost({"--timeout", "--window"});
    EXPECT_FALSE(windowLost.has("window"));
    EXPECT_EQ(windowLost.integer("timeout", 900), 900);
}

// Only plain decimal text with at most one leading sign is read. Spaces, suffixes, hex and
// fractions give the default 42. Values that fit in int64 are clamped to plus or minus
// maxMagnitude, and anything beyond the int64 range gives the default instead.
TEST(CommandOptionsTest, IntegersAreDecimalAndClampedSoNoClockOverflows)
{
    struct Case {
        const char* value;
        std::int64_t read;
    };
    const Case cases[] = {
        {"7", 7},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"7s", 42},
        {"", 42},
        {" 7", 42},
        {"+", 42},
        {"-", 42},
        {"+-3", 42},
        {"0x10", 42},
        {"1.5", 42},
        {"9223372036854775807", CLI::Options::maxMagnitude},
        {"-9223372036854775808", -CLI::Options::maxMagnitude},
        {"9223372036854775808", 42},
        {"99999999999999999999999", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CLI::Options({"--timeout", c.value}).integer("timeout", 42), c.read);
    }
    // A key that is not present also gives the default.
    EXPECT_EQ(CLI::Options(Args {}).integer("timeout", 42), 42);
}

// Arguments are split at each "--then". Steps left empty by leading, trailing or doubled
// separators are dropped, so input with no other arguments yields no steps at all.
TEST(CommandLineTest, SessionsSplitAtThenAndDropEmptySteps)
{
    struct Case {
        Args arguments;
        std::vector<Args> steps;
    };
    const Case cases[] = {
        {{"start", "--setup", "--then", "wait-setup", "--timeout", "600", "--then", "stop"},
         {{"start", "--setup"}, {"wait-setup", "--timeout", "600"}, {"stop"}}},
        {{"start", "--then", "--then", "stop"}, {{"start"}, {"stop"}}},
        {{"--then", "start", "--then"}, {{"start"}}},
        {{"--then", "--then"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(CLI::splitSteps(c.arguments), c.steps);
    }
}

} // namespace
} // namespace amb::test
