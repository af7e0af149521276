// What the session offers besides launching: installs, the set-up boot, the agent's status, the agent's
// pushed messages, and the observations for diagnostics.
#include "Ambrel/Session/GuestSessionPrivate.h"

#include "AmbCore/Model/DialogServices.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/Log.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/Session/ErrorText.h"

#include <fmt/format.h>

#include <algorithm>

namespace amb {

namespace {
// Replaces the default request timeout for the install request only.
constexpr auto installTimeout = std::chrono::seconds(600);
// 14400 s, four hours, for waitForAgent while the user completes setup in the virtual Mac's
// window.
constexpr auto setupAgentWait = std::chrono::seconds(14400);
// 300000 ms is five minutes; longer first-window times are not observed.
constexpr std::int64_t firstWindowLimitMs = 300000;

// False when there is no bundle ID; otherwise true only for an exact match in
// dialogServiceBundleIDs.
bool isDialogService(const std::optional<std::string>& bundleID)
{
    return bundleID
        && std::find(dialogServiceBundleIDs.begin(), dialogServiceBundleIDs.end(), *bundleID)
        != dialogServiceBundleIDs.end();
}
} // namespace

// Starts the guest, maps the staged app into the guest and sends installApp with a 600 s timeout.
// Missing or unmappable prefs and support paths go as nullopt, but an unmappable app path is an
// error. The failure is held until lowerBusy has run, then rethrown.
QCoro::Task<std::string> GuestSession::Private::install(StagedApp app)
{
    auto self = q.shared_from_this();
    raiseBusy();
    std::exception_ptr failure;
    std::string installedPath;
    try {
        auto link = co_await ensureStarted();
        const auto appPath = backend_->guestPath(app.sharedAppPath);
        if (!appPath)
            throw ControlError("share", "staged app is outside the shared folder");
        std::optional<std::string> prefs;
        std::optional<std::string> support;
        if (app.sharedPrefsPath)
            prefs = backend_->guestPath(*app.sharedPrefsPath);
        if (app.sharedSupportPath)
            support = backend_->guestPath(*app.sharedSupportPath);
        const ControlMessage message = ControlMessage::installApp {InstallRequest {*appPath, app.bundleID, prefs, support}};
        auto reply = co_await request(link, message, installTimeout);
        const auto* installed = reply.get<ControlMessage::installed>();
        if (!installed)
            throw ControlError("install", "unexpected reply");
        installedPath = installed->path;
    } catch (...) {
        failure = std::current_exception();
    }
    lowerBusy();
    if (failure)
        std::rethrow_exception(failure);
    co_return installedPath;
}

// Runs only for a VM backend in the stopped phase. The blocking boot and the agent wait run on a
// background thread, and onSetupEvent hears booted and then agentHello. On any failure the phase
// returns to stopped with the error text.
QCoro::Task<void> GuestSession::Private::beginGuestSetup(std::optional<std::filesystem::path> guestTools,
                                                         std::function<void()> showWindow)
{
    auto self = q.shared_from_this();
    auto machine = std::dynamic_pointer_cast<VMGuestBackend>(backend_);
    if (!machine || q.phase() != Phase::stopped)
        co_return;
    setPhase(Phase::starting);
    setStatus(L("Starting the virtual Mac for its one-time setup…"));
    std::exception_ptr failure;
    try {
        auto boot = [machine, guestTools, progress = statusProgress()] { machine->bootForSetup(guestTools, progress); };
        co_await background(boot);
        if (q.onSetupEvent)
            q.onSetupEvent(SetupEvent::booted);
        if (showWindow)
            showWindow();
        setStatus(L("Set up macOS in the virtual Mac’s window, then open Ambrel Guest Tools there."));
        auto wait = [machine] { return machine->waitForAgent(setupAgentWait); };
        auto link = co_await background(wait);
        attach(link);
        if (q.onSetupEvent)
            q.onSetupEvent(SetupEvent::agentHello);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setLastError(L("Setup of the virtual Mac stopped: {}", errorText(failure)));
        setStatus(L("Setup stopped"));
        setPhase(Phase::stopped);
    }
}

// Gives nullopt when there is no link, when the request fails or when the reply is not status.
QCoro::Task<std::optional<AgentStatus>> GuestSession::Private::agentStatus()
{
    auto self = q.shared_from_this();
    if (!link_)
        co_return std::nullopt;
    std::optional<ControlMessage> reply;
    try {
        const ControlMessage message = ControlMessage::status {};
        reply = co_await request(link_, message);
    } catch (...) {
        // No status: an error gives none, like an unexpected reply.
    }
    const auto* status = reply ? reply->get<ControlMessage::status>() : nullptr;
    if (!status)
        co_return std::nullopt;
    co_return status->value;
}

QCoro::Task<void> GuestSession::Private::handle(ControlEnvelope envelope)
{
    auto self = q.shared_from_this();
    // Guest clipboard content is applied only for a non-simulation backend while the stream window
    // is key.
    if (const auto* clipboard = envelope.message.get<ControlMessage::clipboard>()) {
        if (!backend_->isSimulation() && windows_ && windows_->streamWindowIsKey())
            clipboard_.apply(clipboard->payload);
        co_return;
    }
    const auto* pushed = envelope.message.get<ControlMessage::windowEvent>();
    if (!pushed || !windows_)
        co_return;
    const WindowEvent& event = pushed->event;
    const GuestWindow& window = event.window;
    // Geometry is kept for every non-close event. On close it is forgotten only when the window is
    // no longer shown.
    if (event.kind != WindowEvent::Kind::closed)
        windows_->noteGeometry(window);
    else if (!windows_->hasWindow(window.windowID))
        windows_->forgetGeometry(window.windowID);

    const bool trackedApp = apps_.find(window.pid) != nullptr;
    // A window of an untracked app counts only as a dialog service window, and only while some app
    // is tracked. All other windows of untracked apps are ignored.
    const bool dialog = !trackedApp && !apps_.empty() && isDialogService(window.bundleID);
    if (!trackedApp && !dialog) {
        if (event.kind == WindowEvent::Kind::created)
            Log::plain(window.bundleID
                           ? fmt::format("ignored guest window {} of {}", window.windowID, *window.bundleID)
                           : fmt::format("ignored guest window {} of pid {}", window.windowID, window.pid));
        co_return;
    }
    if (event.kind == WindowEvent::Kind::created) {
        // Dialogs always activate; app windows follow the same rule as showWindows.
        const bool activate =
            dialog || (userLaunchedRecently(window.pid) && !windows_->hasWindowsOf(window.pid));
        co_await windows_->show(window, activate);
    } else {
        co_await windows_->handle(event);
    }
}

void GuestSession::Private::firstFrame(std::int32_t pid)
{
    // Each call counts toward the session's window total. Only a first-frame time from apps_ that
    // is at most 300000 ms is observed, so 4200 ms is reported and 310000 ms is not.
    ++sessionWindows_;
    const auto first = apps_.firstFrame(pid, environment_.clock->uptime());
    if (first && first->ms <= firstWindowLimitMs)
        observe(Observation::firstWindow {first->bundleID, first->ms});
}

void GuestSession::Private::endSession(std::optional<bool> sleptOK)
{
    if (!sessionStarted_)
        return;
    // The exchange clears the start, so a second call returns early. Whole seconds are truncated:
    // 3725.9 s gives 3725.
    const auto started = *std::exchange(sessionStarted_, std::nullopt);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(environment_.clock->now() - started);
    observe(Observation::sessionEnded {seconds.count(), sessionWindows_, sleptOK});
}

void GuestSession::Private::observe(Observation observation)
{
    if (q.onObservation)
        q.onObservation(observation);
}

} // namespace amb
