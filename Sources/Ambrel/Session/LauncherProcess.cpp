#include "Ambrel/Session/LauncherProcess.h"

#include "AmbQtCore/MainThread.h"

#include <QSocketNotifier>

#include <csignal>

namespace amb {

struct LauncherProcess::Private {};

std::shared_ptr<LauncherProcess> LauncherProcess::watch(pid_t pid)
{
    auto process = ProcessRunner::watch(pid);
    if (!process)
        return nullptr;
    return std::make_shared<LauncherProcess>(std::move(*process), Private {});
}

LauncherProcess::LauncherProcess(WatchedProcess process, Private)
    : process_(std::move(process)),
      notifier_(std::make_unique<QSocketNotifier>(process_.descriptor(), QSocketNotifier::Read))
{
    // A process descriptor turns readable once when the process ends. The handler runs from the event loop,
    // outside the notifier's signal, since it may drop this launcher and its notifier.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        notifier_->setEnabled(false);
        if (auto ended = onEnded)
            MainThread::post([ended, pid = pid()] { ended(pid); });
    });
}

LauncherProcess::~LauncherProcess() = default;

void LauncherProcess::terminate()
{
    process_.signal(SIGTERM);
}

} // namespace amb
