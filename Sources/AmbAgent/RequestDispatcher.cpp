// The request dispatcher: AgentService::respond and the checks it makes before handing a request on.
#include "AmbAgent/AgentService.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Wire/MenuNode.h"
#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/WireConnection.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace amb {
namespace {

using namespace std::chrono_literals;

// Wait after activating an app before its menus are read or pressed.
constexpr auto settleTime = 300ms;
// Longest pressWhenEnabled waits for the item to become enabled.
constexpr auto pressTime = 600ms;
// Menu-hiding deadline set in hideMenusOf_ while a press is in progress.
constexpr auto menuHidingWhilePressing = 1500ms;
// Shorter deadline set once the press ends, whether it succeeded or threw.
constexpr auto menuHidingAfterPress = 300ms;

ControlError unsupported(const ControlMessage& message)
{
    // Reported both for a message type this switch does not handle and for a worker this agent
    // lacks.
    return ControlError("unsupported", "agent does not handle " + ControlChannel::caseName(message));
}

void checkStreamParameters(const StreamRequest& request)
{
    // Inclusive ranges; isfinite rejects a NaN or infinite scale before the comparisons run.
    const bool fpsOK = request.fps >= 1 && request.fps <= 120;
    const bool scaleOK = std::isfinite(request.scale) && request.scale >= 0.1 && request.scale <= 2.0;
    if (!fpsOK || !scaleOK)
        throw ControlError("badRequest", "fps must be 1…120 and scale 0.1…2.0");
}

} // namespace

template <class T>
T& AgentService::need(const std::shared_ptr<T>& worker, const ControlMessage& message) const
{
    // A missing worker means this build or platform lacks the feature, so the request is
    // unsupported rather than failed.
    if (!worker)
        throw unsupported(message);
    return *worker;
}

void AgentService::validate(const WindowAction& action)
{
    // A window action without a frame passes unchecked.
    if (!action.frame)
        return;
    const WireRect& frame = *action.frame;
    for (double value : {frame.x, frame.y, frame.width, frame.height})
        if (!std::isfinite(value) || std::fabs(value) >= 100000)
            throw ControlError("badRequest", "window frame out of range");
    if (frame.width < 0 || frame.height < 0)
        throw ControlError("badRequest", "window frame out of range");
}

QCoro::Task<ControlMessage> AgentService::respond(ControlMessage message)
{
    // Keeps the service alive across the suspensions of every co_await below.
    auto keepAlive = shared_from_this();
    if (message.is<ControlMessage::hello>())
        co_return ControlMessage(ControlMessage::hello{agentHelloBase()});
    if (message.is<ControlMessage::listApps>())
        co_return ControlMessage(ControlMessage::appList{need(workers_.catalog, message).list(config_.appsDir)});
    if (const auto* launch = message.get<ControlMessage::launchApp>()) {
        auto& catalog = need(workers_.catalog, message);
        // With no configured open roots, launches may open files only under the shared directory.
        const auto roots = config_.openRoots.empty() ? std::vector<std::string> {config_.sharedDir} : config_.openRoots;
        LaunchResult result = co_await catalog.launch(launch->request, config_.appsDir, roots,
                                                       config_.openExclusions, config_.isSimulation);
        co_return ControlMessage(ControlMessage::launched{std::move(result)});
    }
    if (const auto* quit = message.get<ControlMessage::quitApp>())
        co_return quitApp(quit->pid);
    if (const auto* list = message.get<ControlMessage::listWindows>())
        co_return ControlMessage(ControlMessage::windowList{need(workers_.windows, message).current(list->query, false)});
    if (const auto* start = message.get<ControlMessage::startStream>())
        co_return co_await startStream(start->request);
    if (const auto* stop = message.get<ControlMessage::stopStream>()) {
        co_await need(workers_.streams, message).stop(stop->streamID);
        co_return ControlMessage(ControlMessage::ok{});
    }
    if (const auto* keyframe = message.get<ControlMessage::requestKeyframe>()) {
        need(workers_.streams, message).requestKeyframe(keyframe->streamID);
        co_return ControlMessage(ControlMessage::ok{});
    }
    if (const auto* update = message.get<ControlMessage::updateStream>()) {
        checkStreamParameters(update->request);
        co_await need(workers_.streams, message).update(update->request);
        co_return ControlMessage(ControlMessage::ok{});
    }
    if (const auto* action = message.get<ControlMessage::windowAction>())
        co_return windowAction(action->action);
    if (const auto* clipboard = message.get<ControlMessage::clipboard>()) {
        // Acknowledged with ok even when sync is off or no clipboard worker exists; the payload is
        // then dropped.
        if (config_.clipboardSync && workers_.clipboard)
            workers_.clipboard->apply(clipboard->payload);
        co_return ControlMessage(ControlMessage::ok{});
    }
    if (const auto* install = message.get<ControlMessage::installApp>()) {
        std::string path = co_await need(workers_.installs, message).run(config_, install->request);
        co_return ControlMessage(ControlMessage::installed{install->request.bundleID, std::move(path)});
    }
    if (const auto* getMenu = message.get<ControlMessage::getMenu>()) {
        auto& menus = need(workers_.menus, message);
        // Simulation skips activation and passes true as assumeEnabled, so items whose state
        // cannot be read count as enabled.
        if (!config_.isSimulation)
            co_await need(workers_.ax, message).activateAndSettle(getMenu->pid, settleTime);
        co_return ControlMessage(ControlMessage::menu{getMenu->pid, menus.menuBar(getMenu->pid, config_.isSimulation)});
    }
    if (const auto* press = message.get<ControlMessage::pressMenu>())
        co_return co_await pressMenu(press->pid, press->path);
    if (message.is<ControlMessage::status>())
        co_return status();
    throw unsupported(message);
}

ControlMessage AgentService::quitApp(std::int32_t pid)
{
    auto& workspace = need(workers_.workspace, ControlMessage(ControlMessage::quitApp{pid}));
    const auto bundle = workspace.bundlePath(pid);
    // The trailing slash keeps a sibling such as "/AppsOld/x" from matching an apps directory of
    // "/Apps".
    const std::string appsPrefix = SafePaths::standardized(config_.appsDir) + "/";
    if (!bundle || SafePaths::standardized(*bundle).rfind(appsPrefix, 0) != 0)
        throw ControlError("forbidden", "not a Ambrel app: " + std::to_string(pid));
    workspace.terminate(pid);
    return ControlMessage(ControlMessage::ok{});
}

ControlMessage AgentService::windowAction(const WindowAction& action)
{
    const ControlMessage request(ControlMessage::windowAction{action});
    // Validation runs first, so a bad frame is rejected even when the window or AX worker is
    // missing.
    validate(action);
    auto& windows = need(workers_.windows, request);
    auto& ax = need(workers_.ax, request);
    const auto pid = windows.owner(action.windowID);
    if (!pid)
        throw ControlError("notFound", "window " + std::to_string(action.windowID));
    if (!ax.perform(action, *pid))
        throw ControlError("axFailed", std::string(WindowAction::rawValue(action.kind)) + " failed (Accessibility?)");
    // Refreshes the cached origin at once, so the next input event uses the new position before
    // the window poll runs again.
    if (const auto frame = windows.frame(action.windowID); frame && workers_.input)
        workers_.input->windowCache().updateFrame(action.windowID, *frame);
    return ControlMessage(ControlMessage::ok{});
}

QCoro::Task<ControlMessage> AgentService::startStream(StreamRequest request)
{
    auto keepAlive = shared_from_this();
    const ControlMessage message(ControlMessage::startStream{request});
    checkStreamParameters(request);
    auto& streams = need(workers_.streams, message);
    // Prefers the dedicated video connection, falling back to the first control channel's
    // connection.
    std::shared_ptr<WireConnection> connection = videoConnection_;
    if (!connection && !controls_.empty())
        connection = controls_.front()->connection();
    if (!connection)
        throw ControlError("noVideo", "no video connection");
    co_await streams.start(request, connection);
    co_return ControlMessage(ControlMessage::streamStarted{request});
}

QCoro::Task<ControlMessage> AgentService::pressMenu(std::int32_t pid, std::vector<std::int64_t> path)
{
    auto keepAlive = shared_from_this();
    const ControlMessage message(ControlMessage::pressMenu{pid, path});
    auto& ax = need(workers_.ax, message);
    auto& menus = need(workers_.menus, message);
    // Menus of this pid stay hidden for up to 1.5 s while the press runs.
    hideMenusOf_[pid] = hooks_.now() + menuHidingWhilePressing;
    bool pressed = false;
    try {
        co_await ax.activateAndSettle(pid, settleTime);
        const auto enabled = menus.itemEnabled(pid, path);
        log_.notice("pressMenu {} pid {}: frontmost {}, enabled {}", menuPathText(path), pid, ax.isFrontmost(pid) ? "true" : "false",
                    enabled ? (*enabled ? "true" : "false") : "nil");
        pressed = co_await menus.pressWhenEnabled(pid, path, pressTime);
    } catch (...) {
        // Shortens the deadline on the failure path too before rethrowing, so a throw does not
        // leave the longer hiding deadline in place.
        hideMenusOf_[pid] = hooks_.now() + menuHidingAfterPress;
        throw;
    }
    hideMenusOf_[pid] = hooks_.now() + menuHidingAfterPress;
    // A press that times out or finds the item disabled becomes an error, after the deadline is
    // already shortened.
    if (!pressed)
        throw ControlError("axFailed", "menu item " + menuPathText(path) + " not pressed");
    co_return ControlMessage(ControlMessage::ok{});
}

ControlMessage AgentService::status()
{
    AgentStatus status;
    status.uptimeSeconds = std::chrono::duration<double>(hooks_.now() - started_).count();
    if (workers_.streams) {
        status.activeStreams = workers_.streams->activeStreamIDs();
        // Sorted so the report's stream order does not depend on the stream worker's order.
        std::sort(status.activeStreams.begin(), status.activeStreams.end());
    }
    // False when no screen-recording probe is installed.
    status.screenRecordingGranted = workers_.screenRecordingGranted && workers_.screenRecordingGranted();
    status.accessibilityGranted = workers_.ax && workers_.ax->isTrusted();
    // Read with live settings outside simulation; a missing or unreadable report leaves provision
    // empty.
    if (!config_.isSimulation)
        status.provision = provisionReport(ProvisionReport::path, true, workers_.liveSettings.get());
    return ControlMessage(ControlMessage::status{status});
}

} // namespace amb
