/*
 * Keeps SIGINT, SIGTERM and SIGHUP from interrupting the process and hands them to the event loop
 * instead. Both `block` and the reader use the same set; signals reach the signalfd only while
 * they are blocked, so `block` comes first.
 */
#include "Ambrel/App/ProgramSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace amb {
namespace {

sigset_t programSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void ProgramSignals::block()
{
    const sigset_t set = programSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed output pipe must not end a run: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
}

SignalReader::SignalReader(std::function<void(int signal)> handler) : handler_(std::move(handler))
{
    const sigset_t set = programSignals();
    // Non-blocking, so the read loop ends on an empty queue instead of stalling the event loop.
    fd_ = UniqueFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readAll(); });
}

SignalReader::~SignalReader() = default;

void SignalReader::readAll()
{
    signalfd_siginfo info {};
    // Each activation drains every queued signal, one record per read; a short or failed read ends
    // the loop.
    while (::read(fd_.get(), &info, sizeof info) == sizeof info)
        handler_(int(info.ssi_signo));
}

} // namespace amb
