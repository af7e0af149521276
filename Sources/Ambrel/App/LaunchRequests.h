#pragma once

#include "AmbCore/Migration/RunningApplication.h"
#include "Ambrel/App/LaunchSender.h"
#include "Ambrel/Session/LaunchOrder.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace amb {

class AppModel;
class LauncherProcess;

// Launch URLs on their way to the guest: held until the graphical start-up has finished, then each parsed,
// its sender checked, and passed to the guest session. Documents named in a URL are trusted only when the
// process that sent it is itself a launcher of that very app. Main thread only.
class LaunchRequests {
public:
    using Launch = std::function<QCoro::Task<void>(LaunchOrder order, std::set<std::string> kept,
                                                   std::shared_ptr<LauncherProcess> shim,
                                                   std::optional<std::string> appName, bool documentsTrusted)>;
    // What the checks take from the system; tests give fakes.
    struct World {
        std::filesystem::path launcherFolder;
        std::function<std::vector<RunningApplication>()> runningApplications;
        std::function<std::shared_ptr<LauncherProcess>(const RunningApplication&)> hold;
        // Empty: the model's guest session launches.
        Launch launch;
        static World system();
    };

    LaunchRequests(std::weak_ptr<AppModel> model, bool preview, World world = World::system());

    // URLs of one open request, all from one sender (nothing: it could not be told). Ignored in preview runs.
    void open(const std::vector<std::string>& urls, const std::optional<LaunchSender>& sender);
    // The graphical start-up has finished: the held URLs are handled in their order, later ones at once.
    void finishLaunching();
    bool launched() const { return launched_; }
    std::size_t pendingCount() const { return pending_.size(); }

    // One URL: dropped silently when it is not a launch URL or there is no model.
    void handle(const std::string& url, const std::optional<LaunchSender>& sender);

private:
    static QCoro::Task<void> launchOnSession(std::weak_ptr<AppModel> model, LaunchOrder order,
                                             std::set<std::string> kept, std::shared_ptr<LauncherProcess> shim,
                                             std::optional<std::string> appName, bool documentsTrusted);

    std::weak_ptr<AppModel> model_;
    const bool preview_;
    World world_;
    bool launched_ = false;
    std::vector<std::pair<std::string, std::optional<LaunchSender>>> pending_;
};

} // namespace amb
