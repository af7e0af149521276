/*
 * Derives where each item of a `MigrationPlan` lands in the staging folder, and converts plans to
 * and from JSON.
 */
#include "AmbCore/Migration/MigrationPlan.h"

#include "AmbCore/Support/SafePaths.h"

namespace amb {
namespace {

std::string lastComponent(std::string_view path)
{
    const auto parts = SafePaths::pathComponents(path);
    return parts.empty() ? std::string() : std::string(parts.back());
}

// Joins with exactly one slash whether or not shareFolder ends in one. "/s/Migrate/com.x" with
// "/Applications/Foo.app" gives "/s/Migrate/com.x/Foo.app". An item with no components adds an
// empty name, leaving a trailing slash.
std::string inShareFolder(const std::string& shareFolder, std::string_view item)
{
    std::string joined = shareFolder;
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    return joined + lastComponent(item);
}

} // namespace

std::string MigrationPlan::sharedAppPath() const
{
    return inShareFolder(shareFolder, appPath);
}

std::optional<std::string> MigrationPlan::sharedPrefsPath() const
{
    // A plan without a preferences file has no shared path for it; the support path works the same
    // way.
    if (!prefsPath)
        return std::nullopt;
    return inShareFolder(shareFolder, *prefsPath);
}

std::optional<std::string> MigrationPlan::sharedSupportPath() const
{
    if (!supportPath)
        return std::nullopt;
    return inShareFolder(shareFolder, *supportPath);
}

nlohmann::json writeJson(const MigrationPlan& plan)
{
    return JsonObjectOut()
        .set("appPath", plan.appPath)
        .set("bundleID", plan.bundleID)
        .set("appName", plan.appName)
        .set("prefsPath", plan.prefsPath)
        .set("supportPath", plan.supportPath)
        .set("shareFolder", plan.shareFolder)
        .set("estimatedBytes", plan.estimatedBytes)
        .take();
}

void readJson(const JsonIn& in, MigrationPlan& plan)
{
    plan.appPath = in.required<std::string>("appPath");
    plan.bundleID = in.required<std::string>("bundleID");
    plan.appName = in.required<std::string>("appName");
    plan.prefsPath = in.optional<std::string>("prefsPath");
    plan.supportPath = in.optional<std::string>("supportPath");
    plan.shareFolder = in.required<std::string>("shareFolder");
    plan.estimatedBytes = in.required<std::uint64_t>("estimatedBytes");
}

} // namespace amb
