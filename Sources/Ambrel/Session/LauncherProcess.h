#pragma once

#include "AmbCore/Support/WatchedProcess.h"

#include <sys/types.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace amb {

// A launcher program on the host that started a guest app. It is not our child, so it is watched and ended
// through a process descriptor, which cannot hit a recycled pid. Main thread only.
class LauncherProcess {
public:
    // Nothing when the process is already gone (or cannot be watched).
    static std::shared_ptr<LauncherProcess> watch(pid_t pid);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    // Two requests of one launcher give two objects of the same process.
    bool sameProcess(const LauncherProcess& other) const { return process_.sameProcess(other.process_); }
    // Asks the launcher to quit; a launcher that is gone is left alone.
    void terminate();

    // Called once on the main thread's event loop when the process has ended.
    std::function<void(pid_t pid)> onEnded;

    struct Private;
    LauncherProcess(WatchedProcess process, Private);

private:
    WatchedProcess process_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace amb
