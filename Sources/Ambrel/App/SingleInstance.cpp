/*
 * Keeps one graphical instance per user with an exclusive flock on a lock file and a launch socket
 * in the given folder. `claim` takes the lock without waiting. The winner then calls `listen`,
 * which opens the socket and serves requests on the Qt event loop. A process that fails to claim
 * uses `forward` or `askToReopen` to reach the winner, retrying until its socket answers.
 */
#include "Ambrel/App/SingleInstance.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace amb {
namespace fs = std::filesystem;
namespace {

fs::path lockPath(const fs::path& folder) { return folder / "ambrel-instance.lock"; }
fs::path socketPath(const fs::path& folder) { return folder / "ambrel-launch.sock"; }

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& folder)
{
    // O_NOFOLLOW refuses to open the lock file through a symbolic link.
    UniqueFd fd(::open(lockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "open " + lockPath(folder).string());
    int result;
    // The call is retried only when a signal interrupts it. LOCK_NB makes a held lock fail at once
    // with EWOULDBLOCK instead of waiting.
    while ((result = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        if (errno == EWOULDBLOCK)
            return nullptr;
        throw std::system_error(errno, std::generic_category(), "flock " + lockPath(folder).string());
    }
    return std::make_unique<SingleInstance>(std::move(fd), socketPath(folder));
}

bool SingleInstance::askToReopen(const fs::path& folder, std::chrono::milliseconds timeout)
{
    return forward(folder, std::string(reopen), timeout);
}

bool SingleInstance::forward(const fs::path& folder, const std::string& message, std::chrono::milliseconds timeout)
{
    // The first instance may be starting still: its socket answers once it listens.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (LaunchSocket::send(socketPath(folder), message))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Retries every 50 ms until the deadline. One attempt is made even with a zero timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SingleInstance::SingleInstance(UniqueFd lock, fs::path socket) : lock_(std::move(lock)), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance()
{
    // The notifier goes before the listener whose descriptor it watches.
    notifier_.reset();
    listener_.reset();
}

void SingleInstance::listen(std::function<void(LaunchSocket::Request&)> handler)
{
    // Holding the lock makes the socket ours: a file left there by an instance that died is replaced.
    listener_ = std::make_unique<LaunchSocket::Listener>(socket_);
    notifier_ = std::make_unique<QSocketNotifier>(listener_->fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this, handler] {
        // Read readiness only wakes this up. `accept` then waits at most 500 ms for the request,
        // and the request is acknowledged after the handler returns.
        if (auto request = listener_->accept(std::chrono::milliseconds(500))) {
            handler(*request);
            request->acknowledge();
        }
    });
}

} // namespace amb
