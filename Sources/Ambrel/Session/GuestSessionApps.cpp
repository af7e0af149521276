// Launching kept apps in the guest and keeping their tracking true to the guest.
#include "Ambrel/Session/GuestSessionPrivate.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbStream/Transport/ControlError.h"
#include "Ambrel/Session/ErrorText.h"
#include "Ambrel/Session/LaunchPolicy.h"

#include <fmt/format.h>

#include <algorithm>

namespace amb {

namespace {
// Shared deadline for one launch: runLaunch sets it at request time plus these 90 s, and both the
// pending-launch polling and the window polling stop when it passes.
constexpr auto launchWindow = std::chrono::seconds(90);
constexpr auto windowPollPause = std::chrono::milliseconds(300);
constexpr auto appListPollPause = std::chrono::seconds(1);
constexpr auto quitPollPause = std::chrono::milliseconds(500);
constexpr auto lastWindowDelay = std::chrono::milliseconds(1500);

// Gives the failure code for the launchFailed observation. A ControlError's code is lowercased and
// given an "agent_" prefix, so code "Timeout" becomes "agent_timeout". Any other exception becomes
// "start_failed". The pointer must not be null, which launch ensures by calling launchFailed only
// when a failure was caught.
std::string failureCode(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ControlError& control) {
        return "agent_" + asciiLowercased(control.info.code);
    } catch (...) {
        return "start_failed";
    }
}
} // namespace

// Documents are passed only when a launcher shim exists and the caller trusts them; otherwise the
// list is empty and the app opens with no files. Only absolute paths are kept, so
// {"/Users/a/x.txt", "notes", ""} gives one path.
std::vector<std::filesystem::path> GuestSession::acceptedDocuments(const std::vector<std::string>& files,
                                                                   bool hasLauncher, bool trusted)
{
    std::vector<std::filesystem::path> documents;
    if (!hasLauncher || !trusted)
        return documents;
    for (const auto& file : files)
        if (!file.empty() && file.front() == '/')
            documents.emplace_back(file);
    return documents;
}

// Maps host files to guest paths through the backend and collects the ones it cannot map. Those
// are handed as one batch, with the app name, to q.resolveOutsideFiles. nullopt means the caller
// should give up: either there is no resolver, or the resolver declined. Resolved files that still
// do not map are dropped without notice. An empty input gives an empty list, not nullopt.
QCoro::Task<std::optional<std::vector<std::string>>>
GuestSession::Private::guestPaths(std::vector<std::filesystem::path> files, std::string appName)
{
    auto self = q.shared_from_this();
    std::vector<std::string> paths;
    std::vector<std::filesystem::path> outside;
    for (const auto& file : files) {
        if (auto path = backend_->guestPath(file))
            paths.push_back(*path);
        else
            outside.push_back(file);
    }
    if (outside.empty())
        co_return paths;
    if (!q.resolveOutsideFiles)
        co_return std::nullopt;
    // The copy keeps the awaited callable independent of any later change to q.resolveOutsideFiles
    // while this coroutine is suspended.
    auto resolve = q.resolveOutsideFiles;
    auto resolved = co_await resolve(outside, appName);
    if (!resolved)
        co_return std::nullopt;
    for (const auto& file : *resolved)
        if (auto path = backend_->guestPath(file))
            paths.push_back(*path);
    co_return paths;
}

QCoro::Task<void> GuestSession::Private::launch(LaunchOrder order, std::set<std::string> kept,
                                                std::shared_ptr<LauncherProcess> shim,
                                                std::optional<std::string> appName, bool documentsTrusted)
{
    auto self = q.shared_from_this();
    // A bundle outside the kept set is refused before any busy counting. Its shim is ended so the
    // host launcher does not stay behind.
    if (!kept.count(order.bundleID)) {
        setLastError(L("Something asked Ambrel to open {}, which isn’t one of your kept apps. It was ignored.",
                       order.bundleID));
        if (shim)
            shim->terminate();
        co_return;
    }
    // busy_ stays raised for the whole launch. It is lowered on both outcomes because runLaunch's
    // exception is caught here, so launch itself never throws.
    ++busy_;
    noteActivity();
    const std::string id = order.bundleID;
    // The launch's own steps are a task of their own: a co_return inside a try block of a coroutine destroys
    // its parameters twice with g++ 12.
    auto steps = runLaunch(std::move(order), shim, std::move(appName), documentsTrusted);
    std::exception_ptr failure;
    try {
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        launchFailed(id, failure, shim);
    --busy_;
}

// Starts the guest, takes the activation shortcut when it applies, and maps the documents. It then
// sends launchApp and, if that request only timed out, falls back to polling for the app. Finally
// it tracks the pid and polls for windows until some are showable or the launch window ends.
QCoro::Task<void> GuestSession::Private::runLaunch(LaunchOrder order, std::shared_ptr<LauncherProcess> shim,
                                                   std::optional<std::string> appName, bool documentsTrusted)
{
    auto self = q.shared_from_this();
    const std::string id = order.bundleID;
    co_await ensureStarted();
    // An activate order raises windows only when the app is tracked and already has windows.
    // Otherwise it falls through to a full launch request, which also carries any documents.
    if (order.activate) {
        if (auto pid = apps_.pidOf(id)) {
            apps_.activated(*pid, environment_.clock->now());
            if (windows_ && windows_->hasWindowsOf(*pid)) {
                Log::plain(fmt::format("activate {} (pid {}) → bring its windows to the front", id, *pid));
                windows_->bringToFront(*pid);
                co_return;
            }
        }
    }
    const auto documents = acceptedDocuments(order.files, shim != nullptr, documentsTrusted);
    const std::string name = appName.value_or(id);
    auto paths = co_await guestPaths(documents, name);
    // A declined document resolution drops the launch. The shim is ended only if no instance of
    // the app is tracked, because a running app keeps its launcher.
    if (!paths) {
        if (shim && !apps_.pidOf(id))
            shim->terminate();
        co_return;
    }
    noteActivity();
    // The link comes from a second ensureStarted after the document step, which may have awaited
    // the resolver, so the request goes on the link current at send time.
    auto link = co_await ensureStarted();
    apps_.requestSent(id, environment_.clock->uptime());
    const auto requestTime = environment_.clock->uptime();
    const auto until = requestTime + launchWindow;

    LaunchResult result;
    std::optional<ControlMessage> reply;
    std::exception_ptr requestFailure;
    try {
        const ControlMessage message = ControlMessage::launchApp {LaunchRequest {id, std::nullopt, *paths}};
        reply = co_await request(link, message);
    } catch (...) {
        requestFailure = std::current_exception();
    }
    // A reply other than launched is an error. With no reply, only a failure that
    // LaunchPolicy::isPending counts as a timeout turns into polling; any other error goes up to
    // launch, which reports it.
    if (reply) {
        const auto* launched = reply->get<ControlMessage::launched>();
        if (!launched)
            throw ControlError("launch", "unexpected reply");
        result = launched->result;
    } else {
        if (!LaunchPolicy::isPending(requestFailure))
            std::rethrow_exception(requestFailure);
        Log::plain(fmt::format("launch of {} not answered in {} s → pending, waiting up to {} s", id,
                               environment_.requestTimeout.count(),
                               launchWindow.count()));
        result = co_await pendingLaunch(id, link, until);
    }

    // A launch that produced no showable window before the deadline is not an error. The loop
    // stops at the first poll that finds any candidates, even if they were already shown by window
    // events.
    track(result.pid, id, shim);
    while (environment_.clock->uptime() < until) {
        if (co_await showWindows(result.pid, link) > 0)
            break;
        co_await environment_.clock->sleep(windowPollPause);
    }
}

void GuestSession::Private::track(std::int32_t pid, const std::string& bundleID, std::shared_ptr<LauncherProcess> shim)
{
    // Taken before the shim is moved into apps_.
    const auto shimPid = shim ? std::to_string(shim->pid()) : std::string("none");
    // If apps_ returns a launcher it replaced, that launcher is ended.
    if (auto replaced = apps_.track(pid, bundleID, std::move(shim), environment_.clock->uptime(),
                                    environment_.clock->now()))
        replaced->terminate();
    republishRunning();
    // The shim is read back from the tracked entry because the local one was moved into apps_. The
    // entry exists because track just added it.
    if (const auto& kept = apps_.find(pid)->shim) {
        std::weak_ptr<GuestSession> weak = q.weak_from_this();
        // The callback holds the session weakly and uses this only while the lock succeeds, so a
        // launcher that outlives the session does nothing.
        kept->onEnded([weak, this](pid_t hostPid) {
            if (auto self = weak.lock())
                shimTerminated(hostPid);
        });
    }
    observe(Observation::launched {bundleID});
    Log::plain(fmt::format("launched {} pid {}, shim {}", bundleID, pid, shimPid));
    setStatus(L("Opened {}", bundleID));
}

// The shim is ended only when no instance of the bundle is tracked, so a failed second launch
// leaves a running app's launcher alone.
void GuestSession::Private::launchFailed(const std::string& bundleID, const std::exception_ptr& error,
                                         const std::shared_ptr<LauncherProcess>& shim)
{
    apps_.launchFailed(bundleID);
    observe(Observation::launchFailed {bundleID, failureCode(error)});
    setLastError(L("Could not open {}: {}", bundleID, errorText(error)));
    setStatus(L("The app didn’t open"));
    if (shim && !apps_.pidOf(bundleID))
        shim->terminate();
}

// Polls listApps about once a second until the guest reports the bundle running with a pid, then
// returns that pid as the launch result. The launch request already used part of the shared
// deadline, so fewer polls fit in it. Passing the deadline throws launchTimeout, which launch
// reports through launchFailed.
QCoro::Task<LaunchResult> GuestSession::Private::pendingLaunch(std::string bundleID, std::shared_ptr<AgentLink> link,
                                                               SessionClock::Uptime until)
{
    auto self = q.shared_from_this();
    while (environment_.clock->uptime() < until) {
        std::optional<ControlMessage> reply;
        try {
            const ControlMessage message = ControlMessage::listApps {};
            reply = co_await request(link, message);
        } catch (...) {
            // A failed poll is tried again after the pause, as one that does not list the app yet.
        }
        if (reply) {
            if (const auto* list = reply->get<ControlMessage::appList>()) {
                for (const auto& app : list->apps) {
                    if (app.bundleID == bundleID && app.running && app.pid) {
                        Log::plain(fmt::format("pending launch of {} is running: pid {}", bundleID, *app.pid));
                        co_return LaunchResult {bundleID, *app.pid};
                    }
                }
            }
        }
        co_await environment_.clock->sleep(appListPollPause);
    }
    throw ControlError("launchTimeout",
                       fmt::format("{} did not start within {} s", bundleID, std::chrono::seconds(launchWindow).count()));
}

// Returns the number of showable candidates, not the number newly shown, so runLaunch stops once
// the app has any showable window. windows_ is rechecked after each await because the pointer can
// change while this coroutine waits.
QCoro::Task<int> GuestSession::Private::showWindows(std::int32_t pid, std::shared_ptr<AgentLink> link)
{
    auto self = q.shared_from_this();
    if (!windows_)
        co_return 0;
    std::optional<ControlMessage> reply;
    try {
        const ControlMessage message = ControlMessage::listWindows {WindowQuery {pid, std::nullopt}};
        reply = co_await request(link, message);
    } catch (...) {
        // Nothing to show this time; the launch polls again and window events come on their own.
    }
    const auto* list = reply ? reply->get<ControlMessage::windowList>() : nullptr;
    if (!list || !windows_)
        co_return 0;
    const std::vector<GuestWindow> listed = list->windows;
    const auto candidates = LaunchPolicy::windowsToShow(listed);
    // Activation happens only for a launch the user made recently and only while none of the pid's
    // windows are shown, so later polls do not take focus.
    const bool activate = userLaunchedRecently(pid) && !windows_->hasWindowsOf(pid);
    // Goes in reverse so the first candidate is shown last and is the only one allowed to
    // activate. For candidates A, B, C the order is C, B, then A with activate.
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
        if (!windows_)
            break;
        if (windows_->hasWindow(candidate->windowID))
            continue;
        const bool first = std::next(candidate) == candidates.rend();
        co_await windows_->show(*candidate, activate && first);
    }
    co_return static_cast<int>(candidates.size());
}

// Ends a tracked pid only when the guest does not list it as running and none of its windows are
// shown. A failed request or an unexpected reply leaves tracking as it is. There is nothing to do
// without a link or with nothing tracked.
QCoro::Task<void> GuestSession::Private::reconcile()
{
    auto self = q.shared_from_this();
    if (!link_ || apps_.empty())
        co_return;
    std::optional<ControlMessage> reply;
    try {
        const ControlMessage message = ControlMessage::listApps {};
        reply = co_await request(link_, message);
    } catch (...) {
        // The tracking stays as it is until the next reconcile.
    }
    const auto* list = reply ? reply->get<ControlMessage::appList>() : nullptr;
    if (!list)
        co_return;
    std::set<std::int32_t> running;
    for (const auto& app : list->apps)
        if (app.running && app.pid)
            running.insert(*app.pid);
    for (const auto pid : apps_.pids())
        if (!running.count(pid) && !(windows_ && windows_->hasWindowsOf(pid)))
            noteAppEnded(pid);
    noteOpenWindows();
}

// launcherEnded maps the host launcher's pid to its guest app, or to nothing if none is tracked.
// The quit is posted without waiting for an answer.
void GuestSession::Private::shimTerminated(pid_t hostPid)
{
    const auto pid = apps_.launcherEnded(hostPid);
    if (!pid)
        return;
    Log::plain(fmt::format("shim {} quit → asking guest app {} to quit", hostPid, *pid));
    if (link_)
        post(link_, ControlMessage::quitApp {*pid});
}

// Without a link, the result is true only if no tracked app has the bundle. Otherwise quitApp is
// requested for each tracked pid of the bundle in turn. The method then reconciles every 500 ms on
// the wall clock until the app is gone or the timeout passes; for a 2 s timeout that is about four
// reconciles.
QCoro::Task<bool> GuestSession::Private::quit(std::string bundleID, std::chrono::duration<double> timeout)
{
    auto self = q.shared_from_this();
    if (!link_)
        co_return apps_.bundleIDs().count(bundleID) == 0;
    for (const auto pid : apps_.pids()) {
        // The entry and link_ are looked up again for each pid because each request suspends this
        // coroutine.
        const auto* entry = apps_.find(pid);
        if (!entry || entry->bundleID != bundleID || !link_)
            continue;
        try {
            const ControlMessage message = ControlMessage::quitApp {pid};
            co_await request(link_, message);
        } catch (...) {
            // The reply and any error are ignored: the reconciles below tell whether it quit.
        }
    }
    const auto deadline =
        environment_.clock->now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout);
    while (environment_.clock->now() < deadline) {
        co_await reconcile();
        if (!apps_.pidOf(bundleID))
            co_return true;
        co_await environment_.clock->sleep(quitPollPause);
    }
    // With no time to wait, an app that is not tracked has quit all the same.
    co_return !apps_.pidOf(bundleID);
}

// The running list is republished even when apps_ had no such pid to end.
void GuestSession::Private::noteAppEnded(std::int32_t pid)
{
    if (auto ended = apps_.end(pid, environment_.clock->uptime()))
        appEnded(*ended);
    republishRunning();
}

void GuestSession::Private::endAllApps()
{
    for (const auto& app : apps_.endAll(environment_.clock->uptime()))
        appEnded(app);
    republishRunning();
}

void GuestSession::Private::appEnded(const TrackedApps::Ended& app)
{
    // Use is reported only when apps_ has a duration, truncated to whole seconds.
    if (app.seconds)
        observe(Observation::appUsed {app.bundleID, static_cast<std::int64_t>(*app.seconds)});
    if (app.shim)
        app.shim->terminate();
}

QCoro::Task<void> GuestSession::Private::appMayHaveQuit(std::int32_t pid)
{
    auto self = q.shared_from_this();
    (void)pid;
    // Waits 1.5 s, then runs a full reconcile, which ends any tracked app the guest no longer runs
    // and whose windows are all gone.
    co_await environment_.clock->sleep(lastWindowDelay);
    co_await reconcile();
}

bool GuestSession::Private::userLaunchedRecently(std::int32_t pid) const
{
    return apps_.launchedRecently(pid, environment_.clock->now());
}

// Sends files dropped on a tracked app's window as a launchApp request for its bundle. An
// untracked pid, a declined resolution or an empty path list sends nothing. The bundle ID is
// copied before any await. lowerBusy follows the catch, so the busy count is balanced on errors.
QCoro::Task<void> GuestSession::Private::openDropped(std::vector<std::filesystem::path> files, std::int32_t pid)
{
    auto self = q.shared_from_this();
    const auto* entry = apps_.find(pid);
    if (!entry)
        co_return;
    const std::string bundleID = entry->bundleID;
    raiseBusy();
    try {
        auto paths = co_await guestPaths(std::move(files), bundleID);
        if (paths && !paths->empty()) {
            auto link = co_await ensureStarted();
            const ControlMessage message = ControlMessage::launchApp {LaunchRequest {bundleID, std::nullopt, *paths}};
            co_await request(link, message);
        }
    } catch (...) {
        // The guest's answer to dropped files is not waited for in any way the user would see.
    }
    lowerBusy();
}

} // namespace amb
