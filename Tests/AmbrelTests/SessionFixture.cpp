/*
 * Implements the session test fixture. FakeLauncher spawns a real sleep child to stand for a
 * launcher process and inspects how it ends through waitpid and waitid. SessionFixture wires a
 * GuestSession to a fake backend, a virtual clock, fake window managers and the fake pasteboard,
 * and records each distinct status and each observation. Tests call makeSession or start, then
 * wait through agentReceived or barrier; the destructor detaches the observation callback from any
 * session still alive.
 */
#include "SessionFixture.h"

#include "AmbStream/Agent/AgentLink.h"

#include <QPointer>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace amb::test {

namespace {
// The timer factory below drops its callback and returns one of these, so no session timer ever
// fires on its own.
class IdleTimer final : public PollTimer {};
} // namespace

FakeLauncher::FakeLauncher()
{
    char program[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    // A nonzero return means the child never started; throwing fails the test before any pid is
    // used.
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("could not start sleep");
    process_ = LauncherProcess::watch(pid_);
}

FakeLauncher::~FakeLauncher()
{
    // Reaps only if wasTerminated has not already done so, since waiting on a reaped pid could hit
    // an unrelated process.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

bool FakeLauncher::wasTerminated()
{
    if (!reaped_) {
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    // A SIGKILL from kill() or a normal exit gives false; only SIGTERM counts.
    return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGTERM;
}

bool FakeLauncher::running() const
{
    siginfo_t info {};
    // WNOWAIT leaves the child unreaped so wasTerminated can still read its status; with WNOHANG,
    // si_pid stays 0 while the child has not ended.
    return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void FakeLauncher::kill()
{
    ::kill(pid_, SIGKILL);
}

void FakeLauncher::killAndWait()
{
    kill();
    siginfo_t info {};
    // Blocks until the child ends, retrying only when a signal interrupts the wait; the child
    // stays a zombie for wasTerminated.
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

std::shared_ptr<GuestSession> SessionFixture::makeSession(bool simulation, bool asleep,
                                                          std::chrono::duration<double> requestTimeout)
{
    backend = std::make_shared<FakeBackend>(simulation, guest);
    GuestSession::Environment environment;
    environment.clock = clock;
    environment.timers = [](double, std::function<void()>) -> std::unique_ptr<PollTimer> {
        return std::make_unique<IdleTimer>();
    };
    environment.windowManagers = fakeWindowManagers(journal);
    environment.pasteboard = pasteboard;
    environment.requestTimeout = requestTimeout;
    // The settings reader checks the QPointer first: once hooks_ is gone a surviving session gets
    // default settings instead of reading the fixture's members.
    session = GuestSession::make(
        backend, [this, hooks = QPointer<QObject>(&hooks_)] { return hooks ? settings : AmbrelSettings {}; }, asleep,
        environment);
    // The first status is recorded on its own; the handler below appends only when the status
    // differs from the last one, so repeated signals with the same status are recorded once.
    statuses.push_back(session->status());
    made_.push_back(session);
    QObject::connect(session.get(), &GuestSession::changed, &hooks_, [this] {
        if (statuses.back() != session->status())
            statuses.push_back(session->status());
    });
    session->onObservation = [this](const Observation& observation) { observations.push_back(observation); };
    return session;
}

SessionFixture::~SessionFixture()
{
    // made_ holds weak pointers so the fixture never keeps a session alive; only sessions still
    // alive need their callback cleared.
    for (const auto& made : made_)
        if (const auto alive = made.lock())
            alive->onObservation = nullptr;
}

std::shared_ptr<GuestSession> SessionFixture::start(bool simulation)
{
    makeSession(simulation);
    await(session->ensureStarted());
    return session;
}

std::vector<std::string> SessionFixture::observed() const
{
    std::vector<std::string> texts;
    for (const auto& observation : observations)
        texts.push_back(observation.text());
    return texts;
}

bool SessionFixture::agentReceived(const std::string& name, int count) const
{
    // The backend may not have an agent yet, so its presence is checked before counting.
    return spinUntil([&] { return backend->agent() && backend->agent()->count(name) >= count; });
}

void SessionFixture::barrier()
{
    await(session->agentStatus());
}

} // namespace amb::test
