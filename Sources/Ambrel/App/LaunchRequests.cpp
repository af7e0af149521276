/*
 * Holds launch URLs until the graphical start-up ends, then turns each into a launch order for the
 * guest. `open` either handles a URL at once or queues it with its sender in `pending_`, and
 * `finishLaunching` drains that queue in order. `handle` parses the URL, gathers the kept bundle
 * IDs and the app's name from the model's state, and looks for a launcher process: the sender's
 * own when it verifies for the URL's bundle ID (documents trusted), otherwise the first verified
 * running app that can be held (not trusted). The order then goes to `world_.launch` or the
 * model's session, started detached.
 */
#include "Ambrel/App/LaunchRequests.h"

#include "AmbCore/Migration/LaunchURL.h"
#include "AmbCore/Migration/ShimVerifier.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Launchers/ShimBuilder.h"

namespace amb {

LaunchRequests::World LaunchRequests::World::system()
{
    // The real system: the launcher builder's default folder, LaunchSender's listing and hold, and
    // an empty `launch`, so the model's session does the launching.
    return {ShimBuilder::defaultFolder(), &LaunchSender::runningApplications, &LaunchSender::hold, {}};
}

LaunchRequests::LaunchRequests(std::weak_ptr<AppModel> model, bool preview, World world)
    : model_(std::move(model)), preview_(preview), world_(std::move(world))
{
}

void LaunchRequests::open(const std::vector<std::string>& urls, const std::optional<LaunchSender>& sender)
{
    // Preview URLs are dropped, not queued, so nothing launches for them later either.
    if (preview_)
        return;
    for (const auto& url : urls) {
        if (launched_)
            handle(url, sender);
        else
            pending_.emplace_back(url, sender);
    }
}

void LaunchRequests::finishLaunching()
{
    launched_ = true;
    // `launched_` is set before the drain, so any later `open` goes straight to `handle`; exchange
    // leaves `pending_` empty while its old contents are walked.
    for (const auto& [url, sender] : std::exchange(pending_, {}))
        handle(url, sender);
}

void LaunchRequests::handle(const std::string& url, const std::optional<LaunchSender>& sender)
{
    const auto parsed = LaunchURL::parse(url);
    if (!parsed)
        return;
    const auto model = model_.lock();
    if (!model)
        return;
    std::set<std::string> kept;
    std::optional<std::string> appName;
    // Every migrated app's bundle ID is kept; the name comes from the first migrated app whose
    // bundle ID matches, so a duplicate ID keeps the earlier name.
    for (const auto& app : model->state.get().migrated) {
        kept.insert(app.bundleID);
        if (!appName && app.bundleID == parsed->bundleID)
            appName = app.name;
    }

    std::shared_ptr<LauncherProcess> shim;
    bool trusted = false;
    if (sender && sender->process
        && ShimVerifier::verify(sender->application, parsed->bundleID, world_.launcherFolder)) {
        shim = sender->process;
        trusted = true;
    } else {
        // Fallback in list order: a verified process that `hold` cannot hold is skipped; with no
        // match `shim` stays null and `trusted` false.
        for (const auto& running : world_.runningApplications()) {
            if (!ShimVerifier::verify(running, parsed->bundleID, world_.launcherFolder))
                continue;
            if ((shim = world_.hold(running)))
                break;
        }
    }

    LaunchOrder order{parsed->action == LaunchURL::activate, parsed->bundleID, parsed->files};
    auto task = world_.launch ? world_.launch(std::move(order), std::move(kept), std::move(shim), std::move(appName), trusted)
                              : launchOnSession(model_, std::move(order), std::move(kept), std::move(shim),
                                                std::move(appName), trusted);
    // The session reports a failed launch itself.
    startDetached(std::move(task), "a launch");
}

QCoro::Task<void> LaunchRequests::launchOnSession(std::weak_ptr<AppModel> model, LaunchOrder order,
                                                  std::set<std::string> kept, std::shared_ptr<LauncherProcess> shim,
                                                  std::optional<std::string> appName, bool documentsTrusted)
{
    // The model may be gone by the time the task runs; `self` keeps it alive across the await.
    const auto self = model.lock();
    if (!self)
        co_return;
    const auto session = self->session();
    co_await session->launch(std::move(order), std::move(kept), std::move(shim), std::move(appName), documentsTrusted);
}

} // namespace amb
