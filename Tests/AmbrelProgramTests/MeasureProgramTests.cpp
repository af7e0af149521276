/*
 * Drives the program's measuring commands end to end and checks their printed lines, files and
 * images. Each command runs through `runAmbrel` with `--cli` prepended, and the tests read its
 * result from the `Finished` lines and error text. The small helpers find a line by prefix, decode
 * the unfiltered RGB PNGs the program writes, and read the first CSV whose name ends a given way.
 * The fixture test runs its steps in order: `app-test` first keeps the test pattern, which the
 * later bench and on-screen latency steps rely on. The refusal test expects each refused run to
 * stop before anything is kept.
 */
#include "ProgramRun.h"

#include "AmbCore/Measure/TestPatternSpec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// The test-pattern app as the build installs it beside the programs.
const fs::path testPattern = fs::path(AMB_AMBREL).parent_path().parent_path() / "share/ambrel/AmbTestPattern.app";

// Returns the first line that begins with `prefix`, or nullopt. Tests use it as a yes/no check, or
// compare it to a whole line, where nullopt never equals a string.
std::optional<std::string> lineWith(const Finished& run, const std::string& prefix)
{
    for (const auto& line : run.lines)
        if (line.starts_with(prefix))
            return line;
    return std::nullopt;
}

// Joins the output lines with newlines and appends the error text, so a failure message shows the
// whole run.
std::string everything(const Finished& run)
{
    std::string text;
    for (const auto& line : run.lines)
        text += line + "\n";
    return text + run.errors;
}

std::string readAll(const fs::path& file)
{
    // Binary mode keeps the PNG bytes unchanged; a missing file gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes from `at`, most significant first; for example bytes 00 00 01 00 give 256. The
// caller must have at least four bytes from `at`.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

// The pixels of a PNG file as the program writes them (8-bit RGB, one IDAT, unfiltered rows).
struct Picture {
    // Width, height and pixels stay zero or empty when the file is not a PNG or cannot be
    // inflated, so tests check `rgb`'s size before reading pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgb;

    explicit Picture(const fs::path& file)
    {
        const std::string png = readAll(file);
        // Under the PNG layout, width and height sit at offsets 16 and 20 in the header chunk;
        // shorter files or a wrong signature are left empty.
        if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
            return;
        width = bigEndian(png, 16);
        height = bigEndian(png, 20);
        const std::size_t at = png.find("IDAT");
        if (at == std::string::npos)
            return;
        // A PNG chunk's four-byte length comes just before its type, so it sits four bytes before
        // "IDAT".
        const std::uint32_t length = bigEndian(png, at - 4);
        // Each decoded row is one filter byte plus three bytes per pixel; for example, a width of
        // 4 gives 13 bytes per row.
        std::string rows(std::size_t(width * 3 + 1) * height, '\0');
        uLongf size = uLongf(rows.size());
        // The compressed data starts after the four type bytes; `size` goes in as the buffer's
        // room and must fit the inflated rows.
        if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(png.data() + at + 4),
                       length) != Z_OK)
            return;
        // Drops each row's leading filter byte; the bytes after it are used as pixels as they
        // stand, since the rows are written unfiltered.
        for (std::uint32_t y = 0; y < height; ++y)
            rgb += rows.substr(std::size_t(y) * (width * 3 + 1) + 1, width * 3);
    }

    // Weighted brightness of one pixel with the Rec. 601 weights, on a 0 to 255 scale; x and y
    // must be inside the picture.
    double luma(std::uint32_t x, std::uint32_t y) const
    {
        const std::size_t at = (std::size_t(y) * width + x) * 3;
        return 0.299 * std::uint8_t(rgb[at]) + 0.587 * std::uint8_t(rgb[at + 1]) + 0.114 * std::uint8_t(rgb[at + 2]);
    }
};

// Reads the first entry in `folder` whose name ends with `ending`; directory order is unspecified,
// so only one entry should match. It returns an empty list when none does.
std::vector<std::string> csvLines(const fs::path& folder, const std::string& ending)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(ending)) {
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }
    return {};
}

// The measuring commands as a tester runs them: the real agent and the test-pattern app on a desktop of the
// test's own with a window manager, the mirrored windows on Qt's xcb platform.
class MeasureProgramTest : public testing::Test {
protected:
    // Members are built in declaration order: the desktop's display must exist before `user` takes
    // its name.
    Desktop desktop;
    ProgramUser user {desktop.server.name()};
    fs::path shots = user.folder / "shots";
    fs::path results = user.folder / "results";

    // Runs on the desktop's display (offscreen false), so the program's windows really appear
    // there.
    Finished ambrel(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--cli");
        return runAmbrel(user, arguments, false);
    }
};

TEST_F(MeasureProgramTest, TheTestPatternIsKeptShotBenchedAndMeasuredOnScreen)
{
    // Without the installed pattern app, every later step would fail for an unrelated reason.
    ASSERT_TRUE(fs::exists(testPattern / "Contents/Info.plist"));

    // app-test keeps the app, sees its first window and photographs it.
    const Finished appTest = ambrel({"app-test", testPattern.string(), "--minutes", "0", "--out", shots.string()});
    ASSERT_EQ(appTest.exitCode, 0) << everything(appTest);
    EXPECT_TRUE(lineWith(appTest, "APP: AmbTestPattern 1.0.0 com.ambrel.testpattern archs="));
    EXPECT_TRUE(lineWith(appTest, "PREDICTION: "));
    EXPECT_TRUE(lineWith(appTest, "KEPT: yes"));
    EXPECT_TRUE(lineWith(appTest, "LAUNCH_RETURNED_S: "));
    const auto first = lineWith(appTest, "FIRST_WINDOW_S: ");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, std::regex("FIRST_WINDOW_S: [0-9]+\\.[0-9]"))) << *first;
    EXPECT_EQ(lineWith(appTest, "ALIVE_AFTER_MIN: "), "ALIVE_AFTER_MIN: 0 → true");
    EXPECT_EQ(lineWith(appTest, "QUIT: "), "QUIT: done");
    const auto shot = lineWith(appTest, "SCREENSHOT: ");
    ASSERT_TRUE(shot) << everything(appTest);
    // Skips the 12 characters of "SCREENSHOT: " to leave the file path.
    const fs::path file = shot->substr(12);
    EXPECT_EQ(file.parent_path(), shots);
    const auto row = lineWith(appTest, "ROW: ");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->starts_with("ROW: | ? | AmbTestPattern | 1.0.0 | yes (")) << *row;
    EXPECT_NE(row->find("intel-sim; auto: alive 0 min = true; `" + file.string() + "` | (person) |"), std::string::npos);
    EXPECT_EQ(appTest.lines.back(), "RESULT: OK — launched and streamed — now check key functions by hand");

    // The screenshot shows the pattern's window: its size, and the black probe square on a lighter pattern.
    const Picture picture(file);
    EXPECT_EQ(picture.width, std::uint32_t(TestPatternSpec::contentWidth));
    EXPECT_EQ(picture.height, std::uint32_t(TestPatternSpec::contentHeight));
    // Guards `luma` and the colour sampling from reading past a picture that failed to decode.
    ASSERT_EQ(picture.rgb.size(), std::size_t(picture.width) * picture.height * 3);
    // Pixel (72, 72) must be darker than the spec's white threshold.
    EXPECT_LT(picture.luma(72, 72), TestPatternSpec::whiteThreshold);
    std::set<std::string> colours;
    // Samples every 97th pixel (a 291-byte stride); more than two distinct colours shows the
    // window holds a pattern.
    for (std::size_t at = 0; at + 3 <= picture.rgb.size(); at += 3 * 97)
        colours.insert(picture.rgb.substr(at, 3));
    EXPECT_GT(colours.size(), 2u) << "not a blank window";

    // A short bench, then another app in the same process: its mirrored window gets frames after the bench.
    const fs::path sample = makeMenuApp(user.folder / "Apps/Sample.app", "com.example.sample");
    // `--then` chains an app-test of the sample app after the bench in the same run.
    const Finished bench = ambrel({"session", "bench", "--fps-seconds", "5", "--samples", "20", "--out",
                                   results.string(), "--then", "app-test", sample.string(), "--minutes", "0",
                                   "--out", shots.string()});
    ASSERT_EQ(bench.exitCode, 0) << everything(bench);
    EXPECT_TRUE(lineWith(bench, "WINDOW: "));
    EXPECT_TRUE(lineWith(bench, "# Ambrel --cli bench — intel-sim — h264"));
    EXPECT_TRUE(lineWith(bench, "RESULT: OK — results in " + results.string()));
    const auto fps = csvLines(results, "-h264-vm-window-fps.csv");
    // One header line and one data row.
    ASSERT_EQ(fps.size(), 2u);
    EXPECT_EQ(fps[0], "t_s,fps,frames,dropped,disconnected");
    EXPECT_TRUE(fps[1].starts_with("10,")) << fps[1];
    const auto latency = csvLines(results, "-h264-vm-window-latency.csv");
    // One header line plus the 20 requested samples.
    ASSERT_EQ(latency.size(), 21u);
    EXPECT_EQ(latency[0], "sample,latency_ms,timeout,release_tries,released");
    EXPECT_EQ(csvLines(results, "-h264-vm-window-summary.md").front(), "# Ambrel --cli bench — intel-sim — h264");
    // Only the lines after the echoed second step count, so the first-window time must belong to
    // the chained app.
    const auto after = std::find(bench.lines.begin(), bench.lines.end(), "STEP: 2/2 app-test " + sample.string() +
                                                                              " --minutes 0 --out " + shots.string());
    ASSERT_NE(after, bench.lines.end());
    EXPECT_TRUE(std::any_of(after, bench.lines.end(), [](const auto& line) {
        return std::regex_match(line, std::regex("FIRST_WINDOW_S: [0-9]+\\.[0-9]"));
    })) << everything(bench);

    // Key to pixel on this computer's screen, with few time-outs.
    const Finished onScreen = ambrel({"latency-onscreen", "--samples", "40", "--out", results.string()});
    ASSERT_EQ(onScreen.exitCode, 0) << everything(onScreen);
    EXPECT_TRUE(lineWith(onScreen, "PROBE_RECT: "));
    EXPECT_TRUE(lineWith(onScreen, "PROBE_START: callbacks "));
    // The summary's `n` matches the 40 samples asked for; at most two of them may time out.
    const auto summary = lineWith(onScreen, "- Key→pixel on screen (n=40, timeouts=");
    ASSERT_TRUE(summary) << everything(onScreen);
    std::smatch timeouts;
    ASSERT_TRUE(std::regex_search(*summary, timeouts, std::regex("timeouts=([0-9]+)")));
    EXPECT_LE(std::stoi(timeouts[1]), 2) << *summary;
    // One header line plus 40 samples.
    EXPECT_EQ(csvLines(results, "-onscreen-latency.csv").size(), 41u);
    EXPECT_TRUE(fs::exists(results / "intel-sim-onscreen-window.png"));
    EXPECT_EQ(Picture(results / "intel-sim-onscreen-probe.png").width, 32u);
}

// What the commands refuse, before they keep, open or measure anything.
TEST(MeasureRefusalTest, RefusedRunsEndWithTheirCodeAndReason)
{
    const char* display = std::getenv("AMB_TEST_DISPLAY");
    // The agent needs a real display, so the test skips rather than fails when none is given.
    if (!display || !*display)
        GTEST_SKIP() << "the agent needs AMB_TEST_DISPLAY";
    ProgramUser user(display);
    // The identifier holds characters a bundle identifier may not contain, so `app-test` must
    // refuse to keep it.
    const fs::path hostile = makeMenuApp(user.folder / "Apps/Hostile.app", "com.x&file=/home/u/.ssh/id_rsa");
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string result;
    };
    // Each case pairs its arguments with the expected exit code and the exact last line.
    const Case cases[] = {
        {{"app-test"}, 2, "RESULT: FAIL(2) — usage: app-test <App.app> [--minutes M] [--out DIR] [--label L]"},
        {{"app-test", "/nowhere/Old.app", "--label", "apple-silicon-vm"},
         2,
         "RESULT: FAIL(2) — the apple-silicon-vm label is only for runs on Apple silicon against the VM"},
        {{"app-test", hostile.string()},
         1,
         "RESULT: FAIL(1) — bad bundle id: the app's CFBundleIdentifier is not a valid bundle identifier"},
        {{"bench", "--label", "apple-silicon-vm"},
         2,
         "RESULT: FAIL(2) — the apple-silicon-vm label is only for runs on Apple silicon against the VM"},
        {{"latency-onscreen"},
         1,
         "RESULT: FAIL(1) — AmbTestPattern is not kept yet: Ambrel --cli app-test " + testPattern.string() +
             " --minutes 0 first"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--cli");
        // Runs offscreen, the default for `runAmbrel`.
        const Finished run = runAmbrel(user, arguments);
        // Attaches the run's whole output to any failure inside this iteration.
        SCOPED_TRACE(everything(run));
        EXPECT_EQ(run.exitCode, c.code);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), c.result);
        EXPECT_FALSE(lineWith(run, "KEPT: "));
        // Only the four-argument case combines an app with the refused label; it must fail before
        // the app is read.
        EXPECT_FALSE(c.arguments.size() == 4 && lineWith(run, "APP: ")) << "the label is refused before the app is read";
    }
    // The refused app must not have been copied into the simulation guest's Applications folder.
    EXPECT_FALSE(fs::exists(user.folder / "home/.local/share/Ambrel-dev/sim-guest/Applications/Hostile.app"));
}

} // namespace
} // namespace amb::test
