/*
 * Wraps a host launcher process so that its end is reported once, on the main thread. `watch`
 * builds it from `ProcessRunner::watch`, and the constructor arms a socket notifier on the process
 * descriptor. Both the notifier and `onEnded` lead into `tell`, which posts the handler at most
 * once.
 */
#include "Ambrel/Session/LauncherProcess.h"

#include "AmbQtCore/MainThread.h"

#include <QSocketNotifier>

#include <csignal>

namespace amb {

// Only this file sees the definition, so only `watch` can build the by-value argument the public
// constructor needs.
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
    // A process descriptor turns readable once when the process ends.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        // Disabled first, so that a descriptor that stays readable cannot fire again.
        notifier_->setEnabled(false);
        tell();
    });
}

LauncherProcess::~LauncherProcess() = default;

void LauncherProcess::terminate()
{
    process_.signal(SIGTERM);
}

void LauncherProcess::onEnded(std::function<void(pid_t pid)> ended)
{
    ended_ = std::move(ended);
    // Covers an end that came before any handler was set.
    if (process_.hasEnded())
        tell();
}

void LauncherProcess::tell()
{
    // Without a handler nothing is posted; a later `onEnded` calls back in here.
    if (told_ || !ended_)
        return;
    told_ = true;
    // Posted: the handler may drop this launcher and its notifier.
    MainThread::post([ended = ended_, pid = pid()] { ended(pid); });
}

} // namespace amb
