// The scan of the host's apps and the compatibility answers the screens read from it.
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Compat/CompatAssessor.h"
#include "AmbCore/Migration/LauncherFolders.h"
#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace amb {
namespace fs = std::filesystem;
namespace {

bool keptID(const std::vector<MigratedApp>& kept, const std::string& bundleID)
{
    const std::string wanted = asciiLowercased(bundleID);
    return std::any_of(kept.begin(), kept.end(), [&](const MigratedApp& app) { return asciiLowercased(app.bundleID) == wanted; });
}

bool isBelow(const fs::path& path, const fs::path& folder)
{
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The scan roots hold our own launchers: no one keeps a launcher of a launcher. Both sides with links resolved.
// The scanner never takes a bundle that is a link itself, so a bundle lies where its folder resolves to: each
// folder is resolved once, not each of the thousands of bundles in it.
AppScanner::Report scanWithoutLaunchers()
{
    AppScanner::Report report = AppScanner({AppScanner::defaultRoots(), false, 3}).scan();
    std::vector<fs::path> launchers;
    for (const fs::path& folder : {LauncherFolders::current(), LauncherFolders::legacy()}) {
        std::error_code error;
        launchers.push_back(fs::weakly_canonical(folder, error));
    }
    std::map<fs::path, bool> launcherFolders;
    std::erase_if(report.apps, [&](const AppBundleInfo& app) {
        const auto [known, fresh] = launcherFolders.try_emplace(fs::path(app.path).parent_path(), false);
        if (fresh) {
            std::error_code error;
            const fs::path folder = fs::weakly_canonical(known->first, error);
            known->second = std::any_of(launchers.begin(), launchers.end(), [&](const fs::path& launcher) {
                return !launcher.empty() && isBelow(folder, launcher);
            });
        }
        return known->second;
    });
    return report;
}

} // namespace

void AppModel::runScan()
{
    busy.set(L("Scanning apps…"));
    startDetached(scanned(weak_from_this()), "scan the apps");
}

QCoro::Task<void> AppModel::scanned(std::weak_ptr<AppModel> weak)
{
    auto work = [] { return scanWithoutLaunchers(); };
    AppScanner::Report report = co_await background(work);
    auto self = weak.lock();
    if (!self)
        co_return;
    self->scan.set(report);
    self->assess(report.apps);
    self->versions.clear();
    self->busy.set(std::nullopt);
    self->note(fmt::format("Scanned {} apps in {:.2f} s — {} Intel-only.", report.apps.size(), report.durationSeconds,
                           report.count(ArchClass::intelOnly)));
}

void AppModel::assess(const std::vector<AppBundleInfo>& apps)
{
    std::map<std::string, CompatVerdict> newVerdicts;
    std::map<std::string, CompatGroup> newGroups;
    for (const auto& app : apps) {
        const CompatVerdict verdict = CompatAssessor::verdict(app, compat.get());
        newVerdicts[app.path] = verdict;
        newGroups[app.path] = CompatAssessor::group(app, verdict);
    }
    verdicts.set(std::move(newVerdicts));
    groups.set(std::move(newGroups));
}

CompatVerdict AppModel::verdict(const AppBundleInfo& app) const
{
    const auto found = verdicts->find(app.path);
    return found == verdicts->end() ? CompatVerdict {} : found->second;
}

std::vector<AppBundleInfo> AppModel::apps(CompatGroup group) const
{
    std::vector<AppBundleInfo> result;
    if (!scan.get())
        return result;
    for (const auto& app : scan.get()->apps) {
        const auto found = groups->find(app.path);
        const CompatGroup its = found == groups->end() ? CompatAssessor::group(app, verdict(app)) : found->second;
        if (its == group)
            result.push_back(app);
    }
    return result;
}

std::vector<AppBundleInfo> AppModel::visibleApps() const
{
    std::vector<AppBundleInfo> result;
    const std::size_t listed = showAllApps.get() ? std::size(CompatGroups::all) : 3;
    for (std::size_t i = 0; i < listed; ++i) {
        auto some = apps(CompatGroups::all[i]);
        result.insert(result.end(), some.begin(), some.end());
    }
    return result;
}

void AppModel::selectAll(CompatGroup group)
{
    if (group != CompatGroup::needsAmbrel)
        return;
    const auto candidates = apps(group);
    selected.modify([&](std::set<std::string>& ticked) {
        for (const auto& app : candidates)
            if (!isKept(app))
                ticked.insert(app.path);
    });
}

bool AppModel::isKept(const AppBundleInfo& app) const
{
    return app.bundleID && keptID(state->migrated, *app.bundleID);
}

std::optional<ScanSummary> AppModel::scanSummary() const
{
    if (!scan.get())
        return std::nullopt;
    return ScanSummary(scan.get()->apps, scan.get()->durationSeconds, groups.get());
}

std::size_t AppModel::appsToKeepCount() const
{
    const auto needing = apps(CompatGroup::needsAmbrel);
    return std::size_t(std::count_if(needing.begin(), needing.end(), [&](const AppBundleInfo& app) {
        return !keptID(state->migrated, app.bundleID.value_or(""));
    }));
}

} // namespace amb
