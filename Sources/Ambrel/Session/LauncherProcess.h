#pragma once

#include "AmbCore/Support/WatchedProcess.h"

#include <sys/types.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace amb {

// A launcher program on the host that started a guest app. It is not our child: it is held from the moment
// its request arrives, so an end that comes before anyone listens is still told, and a signal never reaches a
// process that took over its pid. Main thread only.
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
    // `ended` runs once, from the main thread's event loop, when the process has ended; at once (from the
    // loop) when it ended before this call. A later call replaces the handler not yet run.
    void onEnded(std::function<void(pid_t pid)> ended);

    struct Private;
    LauncherProcess(WatchedProcess process, Private);

private:
    void tell();

    WatchedProcess process_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(pid_t pid)> ended_;
    bool told_ = false;
};

} // namespace amb
