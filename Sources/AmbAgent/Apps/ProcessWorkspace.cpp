#include "AmbAgent/Apps/ProcessWorkspace.h"

#include "AmbAgent/Apps/WorkspaceError.h"
#include "AmbCore/Migration/RunningApplication.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbCore/Support/ProcessRunner.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/WatchedProcess.h"
#include "AmbQtCore/Detached.h"

#include <csignal>
#include <filesystem>
#include <unistd.h>

extern char** environ;

namespace amb {
namespace {

namespace fs = std::filesystem;

// The processes of this machine whose executable lies in an app bundle, in process-id order.
std::map<std::int32_t, std::string> bundleProcesses()
{
    std::map<std::int32_t, std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9)
            continue;
        const auto app = RunningApplication::forPid(std::stoi(name));
        if (app && app->bundleURL)
            found.emplace(app->pid, app->bundleURL->string());
    }
    return found;
}

// This process's environment, in which Qt apps join the accessibility bus whatever the session says: they ask
// only at their start, which may come before the session's switch is on.
std::map<std::string, std::string> appEnvironment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (const size_t equals = text.find('='); equals != std::string_view::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    return variables;
}

std::string reasonOf(const std::system_error& error)
{
    return error.code().message();
}

} // namespace

std::shared_ptr<ProcessWorkspace> ProcessWorkspace::make(std::shared_ptr<AX> ax, WindowActivation activation,
                                                         std::shared_ptr<RunningBundleTable> bundles)
{
    return std::shared_ptr<ProcessWorkspace>(new ProcessWorkspace(std::move(ax), activation, std::move(bundles)));
}

ProcessWorkspace::ProcessWorkspace(std::shared_ptr<AX> ax, WindowActivation activation,
                                   std::shared_ptr<RunningBundleTable> bundles)
    : ax_(std::move(ax)), activation_(activation), bundles_(std::move(bundles))
{
}

void ProcessWorkspace::pruneEnded()
{
    if (std::erase_if(started_, [](auto& entry) { return !entry.second.process->isRunning(); }) > 0)
        publish();
}

void ProcessWorkspace::publish()
{
    if (!bundles_)
        return;
    std::map<std::int32_t, std::string> paths;
    for (const auto& [pid, started] : started_)
        paths.emplace(pid, started.bundlePath);
    bundles_->publishStarted(std::move(paths));
}

std::vector<RunningApp> ProcessWorkspace::runningApplications()
{
    pruneEnded();
    auto bundles = bundleProcesses();
    for (const auto& [pid, started] : started_)
        bundles[pid] = started.bundlePath;
    std::vector<RunningApp> running;
    std::map<std::string, std::optional<std::string>> identifiers;
    for (auto& [pid, bundle] : bundles) {
        auto known = identifiers.find(bundle);
        if (known == identifiers.end())
            known = identifiers.emplace(bundle, RunningBundleTable::readIdentifier(bundle)).first;
        running.push_back({pid, bundle, known->second});
    }
    return running;
}

std::optional<std::string> ProcessWorkspace::bundlePath(std::int32_t pid)
{
    pruneEnded();
    if (const auto started = started_.find(pid); started != started_.end())
        return started->second.bundlePath;
    const auto app = RunningApplication::forPid(pid);
    if (!app || !app->bundleURL)
        return std::nullopt;
    return app->bundleURL->string();
}

void ProcessWorkspace::terminate(std::int32_t pid)
{
    pruneEnded();
    if (const auto started = started_.find(pid); started != started_.end()) {
        started->second.process->signal(SIGTERM);
        return;
    }
    // Held from before the check below, so a pid reused after it is never signalled.
    const auto process = ProcessRunner::watch(pid);
    if (!process)
        return;
    const auto app = RunningApplication::forPid(pid);
    if (!app || !app->bundleURL)
        return;
    if (!process->signal(SIGTERM))
        log_.notice("pid {} ended before it was asked to quit", pid);
}

bool ProcessWorkspace::isRunning(std::int32_t pid)
{
    if (const auto started = started_.find(pid); started != started_.end())
        return started->second.process->isRunning();
    return RunningApplication::forPid(pid).has_value();
}

void ProcessWorkspace::bringToFront(std::int32_t pid)
{
    if (!ax_)
        return;
    std::weak_ptr<ProcessWorkspace> weak = weak_from_this();
    auto stillRunning = [weak, pid] {
        const auto self = weak.lock();
        return self && self->isRunning(pid);
    };
    startDetached(activation_.run(ax_, pid, std::move(stillRunning)), "bring an opened app to the front");
}

QCoro::Task<RunningApp> ProcessWorkspace::open(std::string appPath, std::vector<std::string> documents)
{
    const std::string location = SafePaths::resolvedPath(appPath);
    for (const RunningApp& app : runningApplications()) {
        if (app.bundlePath && SafePaths::resolvedPath(*app.bundlePath) == location) {
            if (!documents.empty())
                log_.notice("{} already runs as pid {}; its {} document(s) are not handed to it", appPath, app.pid,
                            documents.size());
            bringToFront(app.pid);
            co_return app;
        }
    }

    std::error_code error;
    if (!fs::is_directory(appPath, error))
        throw WorkspaceError(appPath, "no such app");
    const AppBundleInfo info = AppBundleInfo::read(appPath);
    const std::string executable = info.executable.value_or("");
    if (!SafePaths::isSingleComponent(executable))
        throw WorkspaceError(appPath, "the bundle names no executable");
    SpawnOptions options(fs::path(appPath) / "Contents/MacOS" / executable, std::move(documents));
    options.inheritInput = false;
    // An app opened in the guest writes nowhere near the agent's own output: in Simulation that is the terminal
    // (or pipe) of the Ambrel that started the agent, which an app outliving the agent would keep open.
    options.output = ChildStream::null;
    options.errors = ChildStream::null;
    options.environment = appEnvironment();
    std::shared_ptr<ChildProcess> process;
    try {
        process = std::make_shared<ChildProcess>(ProcessRunner::spawn(options));
    } catch (const std::system_error& failure) {
        throw WorkspaceError(appPath, reasonOf(failure));
    }
    const std::int32_t pid = process->pid();
    started_[pid] = Started {process, appPath};
    publish();
    bringToFront(pid);
    co_return RunningApp {pid, appPath, info.bundleID};
}

} // namespace amb
