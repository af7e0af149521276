/*
 * Formats the text lines that an app test prints, and makes its small decisions: which apps may be
 * tested, the minute limit, the screenshot names and the launch URL.
 */
#include "Ambrel/CLI/AppTestReport.h"

#include "AmbCore/Measure/TestPatternSpec.h"
#include "AmbCore/Support/SafePaths.h"

#include <fmt/format.h>

#include <algorithm>

namespace amb::AppTestReport {

std::string architectures(const AppBundleInfo& app)
{
    std::string text;
    for (const auto& arch : app.archs) {
        // A comma goes only between entries; an app with no architectures gives an empty string.
        if (!text.empty())
            text += ',';
        text += arch.description();
    }
    return text;
}

std::string appLine(const AppBundleInfo& app)
{
    // A missing version or bundle identifier prints as "?".
    return fmt::format("APP: {} {} {} archs={} class={}", app.name, app.version.value_or("?"),
                       app.bundleID.value_or("?"), architectures(app), ArchClasses::rawValue(app.archClass));
}

std::string predictionLine(const CompatVerdict& verdict)
{
    return fmt::format("PREDICTION: {}{} {}", CompatStatuses::rawValue(verdict.status), verdict.likely ? " (likely)" : "",
                       verdict.reason.value_or(""));
}

bool mayTest(const AppBundleInfo& app, bool simulation)
{
    // The test-pattern app is accepted by its bundle identifier, whatever its architectures.
    return app.archClass == ArchClass::intelOnly || simulation || app.bundleID == TestPatternSpec::bundleID;
}

std::int64_t clampMinutes(std::int64_t minutes)
{
    // Only the top is capped; a negative value passes through, and the caller treats it as zero
    // minutes.
    return std::min(minutes, maxMinutes);
}

std::string screenshotName(std::string_view bundleID, std::int64_t stamp, int index)
{
    return fmt::format("{}-{}-{}.png", bundleID, stamp, index);
}

std::optional<LaunchURL> launchURL(std::string_view bundleID)
{
    if (!SafePaths::isValidBundleID(bundleID))
        return std::nullopt;
    return LaunchURL::parse(fmt::format("{}://{}?bundle={}", LaunchURL::scheme, LaunchURL::launch, bundleID));
}

std::string row(const Row& row)
{
    // Rounded to whole seconds: 12.6 prints as "yes (13 s)".
    const std::string firstWindow = row.firstWindow ? fmt::format("yes ({:.0f} s)", *row.firstWindow) : "NO";
    const std::string screenshot = row.screenshot ? "`" + *row.screenshot + "`" : "no screenshot";
    // The "?" and "(person)" cells are left for a person to fill in.
    return fmt::format("| ? | {} | {} | {} | (person) | {} | (person) | {}; auto: alive {} min = {}; {} | (person) |",
                       row.name, row.version.value_or(""), firstWindow, row.usesOpenGL ? "links OpenGL" : "no",
                       row.label, row.minutes, row.alive ? "true" : "false", screenshot);
}

} // namespace amb::AppTestReport
