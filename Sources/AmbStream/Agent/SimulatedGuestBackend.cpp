/*
 * Runs the guest agent as a local child process for Simulation mode. start reuses a live link, or
 * else stops everything and sets up afresh. It makes an acceptor and a unix-socket listener,
 * starts an accept thread, spawns the agent with its standard error piped, starts a watcher for
 * its end, then waits for the handshake. The process, listener, acceptor, both threads and the
 * error reader are stored and taken out under lock_. stop closes and joins them outside it. The
 * two threads reach the acceptor only through weak pointers.
 */
#include "AmbStream/Agent/SimulatedGuestBackend.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/OsVersion.h"
#include "AmbStream/Agent/AgentAcceptor.h"
#include "AmbStream/Agent/AgentErrorOutput.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Agent/BackendError.h"
#include "AmbStream/Transport/SocketListener.h"
#include "AmbStream/Transport/Sockets.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

// The counter gives each backend made in this process its own socket path, and the pid separates
// processes. The second backend in process 4242 uses "ambsim-4242-2.sock" in the temporary folder.
std::mutex counterLock;
int64_t counter = 0;

std::string makeSocketPath()
{
    int64_t n;
    {
        std::lock_guard guard(counterLock);
        n = ++counter;
    }
    return (Folders::temporary() / ("ambsim-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".sock"))
        .string();
}

bool isExecutableFile(const std::filesystem::path& path)
{
    // True only for an existing regular file this process may execute; a directory or a missing
    // path counts as a missing agent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::filesystem::path SimulatedGuestBackend::defaultRoot()
{
    return Folders::dataFolder() / "sim-guest";
}

SimulatedGuestBackend::SimulatedGuestBackend(std::filesystem::path root, std::filesystem::path agentExecutable,
                                             std::vector<std::string> extraAgentArguments)
    : root_(std::move(root)),
      agentExecutable_(std::move(agentExecutable)),
      extraAgentArguments_(std::move(extraAgentArguments)),
      socketPath_(makeSocketPath())
{
}

SimulatedGuestBackend::~SimulatedGuestBackend()
{
    stop();
}

std::string SimulatedGuestBackend::displayName() const
{
    return L("Simulation");
}

std::vector<SharedFolder> SimulatedGuestBackend::sharedEntries() const
{
    // The app's own share always comes first, under its fixed entry name with a resolved path. The
    // user's folders follow in the order they were set.
    std::vector<SharedFolder> entries {
        {std::string(SharedFolders::ambrelEntryName), SafePaths::resolvedPath(sharedFolder().string())}};
    std::lock_guard guard(lock_);
    entries.insert(entries.end(), userFolders_.begin(), userFolders_.end());
    return entries;
}

void SimulatedGuestBackend::setUserFolders(std::vector<SharedFolder> folders)
{
    std::lock_guard guard(lock_);
    userFolders_ = std::move(folders);
}

std::optional<std::string> SimulatedGuestBackend::guestPath(const std::filesystem::path& host) const
{
    // In simulation, host and guest share one file system, so a host path inside any shared entry
    // is its own guest path, resolved.
    if (!SharedFolders::folder(host, sharedEntries()))
        return std::nullopt;
    return SafePaths::resolvedPath(host.string());
}

bool SimulatedGuestBackend::isRunning() const
{
    std::lock_guard guard(lock_);
    // False before any start and once the agent process has ended.
    return process_ && process_->isRunning();
}

std::optional<ExitStatus> SimulatedGuestBackend::agentExitStatus() const
{
    std::lock_guard guard(lock_);
    if (!process_ || process_->isRunning())
        return std::nullopt;
    return process_->exitStatus();
}

std::shared_ptr<AgentLink> SimulatedGuestBackend::start(const Progress& progress)
{
    {
        std::lock_guard guard(lock_);
        // The current link is reused only while its control connection is open and the agent still
        // runs; any other state falls through to a full restart.
        if (acceptor_) {
            auto link = acceptor_->currentLink();
            if (link && !link->control()->connection()->isClosed() && process_ && process_->isRunning())
                return link;
        }
    }
    // Called outside the lock because stop takes the lock itself and then joins threads.
    stop();

    // Checked before anything is created, so a missing agent fails with its path and leaves no
    // socket or thread behind.
    if (!isExecutableFile(agentExecutable_))
        throw BackendError::agentMissing(agentExecutable_.string());
    std::filesystem::create_directories(appsFolder());
    std::filesystem::create_directories(sharedFolder());
    if (progress)
        progress(L("Starting the simulated virtual Mac…"));

    Hello hostHello {1, Hello::Role::host, std::string(AmbrelVersion::string), operatingSystemVersion(),
                     std::string(AmbrelVersion::arch), {"simulation"}, std::nullopt};
    auto acceptor = AgentAcceptor::make(std::move(hostHello));
    auto listener = std::make_shared<SocketListener>(SocketEndpoint(SocketEndpoint::Unix {socketPath_}), 8);

    // The agent dials back on the unix socket and works under the sim root; extra arguments come
    // last.
    std::vector<std::string> arguments {"--connect", "unix:" + socketPath_, "--sim-root", root_.string()};
    arguments.insert(arguments.end(), extraAgentArguments_.begin(), extraAgentArguments_.end());
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(lock_);
        listener_ = listener;
        acceptor_ = acceptor;
        // The accept thread starts before the agent is spawned, so the agent's first connection
        // meets a listener and an acceptor.
        acceptThread_ = std::thread(acceptLoop, listener, std::weak_ptr<AgentAcceptor>(acceptor));
    }
    std::shared_ptr<AgentErrorOutput> errors;
    try {
        SpawnOptions options(agentExecutable_, arguments);
        options.errors = ChildStream::pipe;
        process = std::make_shared<ChildProcess>(options);
        errors = std::make_shared<AgentErrorOutput>(process->takeErrors());
    } catch (...) {
        stop();
        throw;
    }
    {
        std::lock_guard guard(lock_);
        process_ = process;
        errors_ = errors;
        endThread_ = std::thread(watchEnd, process, errors, std::weak_ptr<AgentAcceptor>(acceptor));
    }

    std::shared_ptr<AgentLink> link;
    try {
        // Any exception from the wait stops the agent and both threads before it propagates, so a
        // failed start leaves nothing running.
        link = acceptor->waitForLink(linkTimeout_);
    } catch (...) {
        stop();
        throw;
    }
    if (progress)
        progress(L("The virtual Mac is ready."));
    return link;
}

void SimulatedGuestBackend::acceptLoop(std::shared_ptr<SocketListener> listener,
                                       std::weak_ptr<AgentAcceptor> weakAcceptor)
{
    pthread_setname_np(pthread_self(), "amb.sim.accept");
    // Counts only peers of this user and names each connection by it: the first admitted is
    // "sim-agent-1".
    uint64_t admitted = 0;
    for (;;) {
        UniqueFd fd;
        try {
            fd = listener->accept();
        } catch (const std::exception&) {
            return;
        }
        // A peer of another user is skipped without taking a number.
        if (!peerIsThisUser(fd.get()))
            continue;
        ++admitted;
        // Once the acceptor is gone, admitted connections are no longer handed on.
        if (auto acceptor = weakAcceptor.lock())
            acceptor->accept(std::move(fd), "sim-agent-" + std::to_string(admitted));
    }
}

void SimulatedGuestBackend::watchEnd(std::shared_ptr<ChildProcess> process, std::shared_ptr<AgentErrorOutput> errors,
                                     std::weak_ptr<AgentAcceptor> weakAcceptor)
{
    pthread_setname_np(pthread_self(), "amb.sim.watch");
    // Returns when the agent ends, whether before it connected or later under stop.
    const ExitStatus status = process->wait();
    // A refusing agent has started nothing that holds its standard error, so its line is complete at once.
    const std::string line = errors->lastLine(std::chrono::milliseconds(500));
    // The message reads "guest agent ended before it connected (<status>)", followed by ": <line>"
    // only when the agent left a last line.
    if (auto acceptor = weakAcceptor.lock())
        acceptor->giveUp(std::make_exception_ptr(BackendError::failed(
            "guest agent ended before it connected (" + status.description() + ")" + (line.empty() ? "" : ": " + line))));
}

void SimulatedGuestBackend::stop()
{
    std::shared_ptr<ChildProcess> process;
    std::shared_ptr<SocketListener> listener;
    std::shared_ptr<AgentAcceptor> acceptor;
    std::thread acceptThread;
    std::thread endThread;
    std::shared_ptr<AgentErrorOutput> errors;
    {
        std::lock_guard guard(lock_);
        // Everything is taken out and cleared under the lock, so a later start begins from empty.
        // The blocking closes and joins below then run without the lock.
        process = std::exchange(process_, nullptr);
        listener = std::exchange(listener_, nullptr);
        acceptor = std::exchange(acceptor_, nullptr);
        acceptThread = std::move(acceptThread_);
        endThread = std::move(endThread_);
        errors = std::exchange(errors_, nullptr);
    }
    // The order matters. The link closes first, then the listener, so the accept thread can be
    // joined. The process is stopped so watchEnd's wait returns, and only then is that thread
    // joined. Joining it before stopping the process would block until the agent ended by itself.
    if (acceptor)
        if (auto link = acceptor->currentLink())
            link->close();
    // Closing the listener ends its accept loop.
    if (listener)
        listener->close();
    if (acceptThread.joinable())
        acceptThread.join();
    if (process) {
        const ExitStatus status = process->stop(stopGrace);
        log_.notice("simulated agent ended: {}", status.description());
    }
    // Releases the error reader before the join below, since the watcher thread may still be
    // reading its last line.
    if (errors)
        errors->stopWaiting();
    if (endThread.joinable())
        endThread.join();
}

} // namespace amb
