#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Migration/LaunchURL.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace amb::AppTestReport {

inline constexpr std::chrono::seconds firstWindowLimit {105};
// The stay-alive check lasts at most this many minutes (about a year), so no deadline overflows.
inline constexpr std::int64_t maxMinutes = 525'600;

// The description strings of the app's architectures, joined by ",".
std::string architectures(const AppBundleInfo& app);
// "APP: <name> <version> <bundle id> archs=<archs> class=<class>".
std::string appLine(const AppBundleInfo& app);
// "PREDICTION: <status>[ (likely)] <reason>".
std::string predictionLine(const CompatVerdict& verdict);
// Intel-only apps always; others in Simulation mode, or the test-pattern app.
bool mayTest(const AppBundleInfo& app, bool simulation);
// The `--minutes` value within 0 … maxMinutes (a negative one checks nothing).
std::int64_t clampMinutes(std::int64_t minutes);
// "<bundle id>-<seconds since 1970>-<index>.png".
std::string screenshotName(std::string_view bundleID, std::int64_t stamp, int index);

// The order a launcher would give for the app: "ambrel://launch?bundle=" and the identifier, parsed. None for a
// text that is not a bundle identifier, which could otherwise carry more of the URL than the identifier
// (documents to open, another action).
std::optional<LaunchURL> launchURL(std::string_view bundleID);

// The summary row for a test log; the cells only a person can judge are placeholders.
struct Row {
    std::string name;
    std::optional<std::string> version;
    // Seconds to the first window; none when no window appeared.
    std::optional<double> firstWindow;
    bool usesOpenGL = false;
    std::string label;
    std::int64_t minutes = 1;
    bool alive = false;
    std::optional<std::string> screenshot;
};
std::string row(const Row& row);

} // namespace amb::AppTestReport
