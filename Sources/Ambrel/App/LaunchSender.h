#pragma once

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/RunningApplication.h"
#include "Ambrel/Session/LauncherProcess.h"

#include <memory>
#include <optional>
#include <vector>

namespace amb {

// The process that sent a launch URL, as seen while it still waited for the answer: its program then, and the
// process itself held from that moment, so neither can stand for a later process that took over its id.
// Main thread only (the hold watches the process from the event loop).
struct LaunchSender {
    RunningApplication application;
    std::shared_ptr<LauncherProcess> process;

    // Looks at the request's sender, then answers it. Nothing when the sender cannot be told: gone, or it
    // stopped waiting before the look was finished.
    static std::optional<LaunchSender> identify(LaunchSocket::Request& request);

    // This user's processes whose program lies in "<X>.app/Contents/MacOS/", in ascending process id.
    static std::vector<RunningApplication> runningApplications();
    // Holds a listed process: nothing when it is gone or runs another program than it did when listed.
    static std::shared_ptr<LauncherProcess> hold(const RunningApplication& application);
};

} // namespace amb
