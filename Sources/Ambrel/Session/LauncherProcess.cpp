#include "Ambrel/Session/LauncherProcess.h"

#include "AmbQtCore/MainThread.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace amb {

struct LauncherProcess::Private {};

std::shared_ptr<LauncherProcess> LauncherProcess::watch(pid_t pid)
{
    UniqueFd descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor)
        return nullptr;
    return std::make_shared<LauncherProcess>(pid, std::move(descriptor), Private {});
}

LauncherProcess::LauncherProcess(pid_t pid, UniqueFd descriptor, Private)
    : pid_(pid), descriptor_(std::move(descriptor)),
      notifier_(std::make_unique<QSocketNotifier>(descriptor_.get(), QSocketNotifier::Read))
{
    // A process descriptor turns readable once when the process ends. The handler runs from the event loop,
    // outside the notifier's signal, since it may drop this launcher and its notifier.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        notifier_->setEnabled(false);
        if (auto ended = onEnded)
            MainThread::post([ended, pid = pid_] { ended(pid); });
    });
}

LauncherProcess::~LauncherProcess() = default;

void LauncherProcess::terminate()
{
    ::syscall(SYS_pidfd_send_signal, descriptor_.get(), SIGTERM, nullptr, 0);
}

} // namespace amb
