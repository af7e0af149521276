/*
 * Lists the guest's apps and launches one. list scans the apps folder and marks each app that is
 * running, using one snapshot taken from the workspace. launch picks the app by path or by bundle
 * id, and gives each document a short time to appear. It then admits every document through
 * DocumentAdmission and asks the workspace to open the app with them.
 */
#include "AmbAgent/Apps/GuestAppCatalog.h"

#include "AmbAgent/Apps/DocumentAdmission.h"
#include "AmbCore/Scanner/AppScanner.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbQtCore/SleepFor.h"
#include "AmbStream/Transport/ControlError.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace amb {
namespace {

// The running app that a listed app is: the one at its location, else one with its identifier.
const RunningApp* runningMatch(const AppBundleInfo& app, const std::vector<RunningApp>& running,
                               const std::vector<std::string>& runningLocations)
{
    const std::string location = SafePaths::resolvedPath(app.path);
    // The locations are resolved once in list, one per running app and at the same index; the
    // bundlePath check skips the empty entries of processes that are no app.
    for (std::size_t i = 0; i < running.size(); ++i)
        if (running[i].bundlePath && runningLocations[i] == location)
            return &running[i];
    if (!app.bundleID)
        return nullptr;
    // The fallback takes the first match in the snapshot's order, which is process-id order.
    const auto sameID = std::find_if(running.begin(), running.end(),
                                     [&](const RunningApp& candidate) { return candidate.bundleID == app.bundleID; });
    return sameID == running.end() ? nullptr : &*sameID;
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

GuestAppCatalog::GuestAppCatalog(std::shared_ptr<AppWorkspace> workspace, Pause pause)
    : workspace_(std::move(workspace)), pause_(std::move(pause))
{
}

QCoro::Task<void> GuestAppCatalog::sleepOnEventLoop(std::chrono::milliseconds span)
{
    co_await sleepFor(span);
}

std::vector<GuestApp> GuestAppCatalog::list(std::string appsDir)
{
    const AppScanner scanner({{appsDir}, true, 1});
    const auto report = scanner.scan();
    const auto running = workspace_->runningApplications();
    std::vector<std::string> runningLocations;
    for (const RunningApp& app : running)
        runningLocations.push_back(app.bundlePath ? SafePaths::resolvedPath(*app.bundlePath) : std::string());

    std::vector<GuestApp> apps;
    for (const AppBundleInfo& info : report.apps) {
        // A missing identifier becomes ""; the app stays not running and without a pid unless a
        // match is found.
        GuestApp app {info.bundleID.value_or(""), info.name, info.path, info.version, false, std::nullopt};
        if (const RunningApp* match = runningMatch(info, running, runningLocations)) {
            app.running = true;
            app.pid = match->pid;
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

std::string GuestAppCatalog::chooseApp(const LaunchRequest& request, const std::string& appsDir)
{
    if (request.path) {
        // Standardized, not resolved, so the check is on the text. For example, with appsDir
        // "/Applications", "/Applications/Foo.app" passes, while a file named just ".app" fails
        // the length test.
        const std::string path = SafePaths::standardized(*request.path);
        const std::string filename = std::filesystem::path(path).filename().string();
        const bool isApp = filename.size() > 4 && filename.ends_with(".app");
        if (!path.starts_with(SafePaths::standardized(appsDir) + "/") || !isApp)
            throw ControlError("forbidden", "can only launch apps from " + appsDir);
        return path;
    }
    if (request.bundleID) {
        // The first listed app with that id wins; the search never leaves appsDir.
        for (const GuestApp& app : list(appsDir))
            if (app.bundleID == *request.bundleID)
                return app.path;
        throw ControlError("notFound", "no app with bundle id " + *request.bundleID);
    }
    throw ControlError("badRequest", "launchApp needs a path or bundle id");
}

QCoro::Task<LaunchResult> GuestAppCatalog::launch(LaunchRequest request, std::string appsDir,
                                                  std::vector<std::string> openRoots, std::vector<std::string> excluded,
                                                  bool /*allowSystemLookup*/)
{
    const std::string appPath = chooseApp(request, appsDir);

    // The host may still be writing a document into the share when it asks.
    for (const std::string& document : request.openFiles)
        for (int check = 0; check < documentChecks && !fileExists(document); ++check)
            co_await pause_(documentPause);

    std::vector<std::string> admitted;
    for (const std::string& document : request.openFiles) {
        auto allowed = DocumentAdmission::allowedDocument(document, openRoots, excluded);
        // One refused document fails the whole launch before anything opens.
        if (!allowed)
            throw ControlError("forbidden", "file outside the shared folders: " + document);
        admitted.push_back(std::move(*allowed));
    }

    const RunningApp opened = co_await workspace_->open(appPath, std::move(admitted));
    // The opened app's bundle id is used, else the request's, else ""; the pid is the opened
    // app's.
    co_return LaunchResult {opened.bundleID.value_or(request.bundleID.value_or("")), opened.pid};
}

} // namespace amb
