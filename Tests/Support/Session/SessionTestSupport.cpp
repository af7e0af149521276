/*
 * Test doubles for a session: a clock that moves only when asked, a scripted agent on one end of a
 * socket pair, a fake guest that answers it, a backend whose start makes a fresh agent, and a
 * window manager that only keeps a journal. FakeBackend::start builds a ScriptedAgent whose script
 * is FakeGuest::answer, and it hands the session the agent's AgentLink. Messages the session sends
 * are then recorded and answered from the guest's apps and windows. spinUntil and await drive the
 * main event loop, which also resumes VirtualClock sleepers.
 */
#include "Support/Session/SessionTestSupport.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/WireConnection.h"

#include <QTimer>

#include <stdexcept>

namespace amb::test {

bool spinUntil(const std::function<bool()>& condition)
{
    // The deadline is real time. A condition that never holds costs a minute, then returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits up to 10 ms for events, so queued timers such as VirtualClock's wakeups and
        // coroutine resumptions run between checks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// MARK: VirtualClock

namespace {
struct Sleeper {
    std::multimap<SessionClock::Uptime, std::coroutine_handle<>>* sleepers;
    SessionClock::Uptime deadline;
    std::function<void()> schedule;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The multimap keeps sleepers with equal deadlines in the order they slept.
        sleepers->emplace(deadline, waiting);
        // Called after the handle is stored, so the scheduled wake can find it.
        schedule();
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<void> VirtualClock::sleep(std::chrono::milliseconds span)
{
    // Each sleep schedules exactly one zero-delay wake, so there are as many wakes as sleeps. A
    // wake resumes whichever sleeper is earliest, which need not be the one that scheduled it.
    co_await Sleeper {&sleepers_, uptime_ + span, [this] { QTimer::singleShot(0, [this] { wakeEarliest(); }); }};
}

void VirtualClock::wakeEarliest()
{
    // Reached when the earliest sleeper has already been taken by an earlier wake.
    if (sleepers_.empty())
        return;
    const auto earliest = sleepers_.begin();
    const auto [deadline, waiting] = *earliest;
    // Erased before resuming, so a sleeper that sleeps again while resuming is stored as a new
    // entry.
    sleepers_.erase(earliest);
    // The clocks only move forward. A sleeper whose deadline the test has already passed with
    // advance is resumed at the current time. Example: uptime 3 s and deadlines 5 s and 2 s: the
    // first wake resumes the 2 s sleeper at 3 s, and the second moves to 5 s.
    if (deadline > uptime_)
        advance(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - uptime_));
    waiting.resume();
}

void VirtualClock::advance(std::chrono::milliseconds span)
{
    uptime_ += span;
    // Uptime and wall time move together, so their difference stays the same.
    wall_ += span;
}

// MARK: ScriptedAgent

ScriptedAgent::ScriptedAgent(Script script) : script_(std::move(script))
{
    // The agent's end is served here through `script`. The host's end carries the AgentLink that
    // the session gets from link().
    auto [hostEnd, agentEnd] = socketPair();
    peer_ = ControlChannel::make(WireConnection::make(std::move(agentEnd), "scripted-agent"));
    peer_->setOnUnsolicited([this](const ControlEnvelope& envelope) {
        std::optional<ControlMessage> reply;
        {
            // Only the record is locked. The script runs outside the lock, so it may call
            // received() or count() without deadlocking.
            std::lock_guard guard(mutex_);
            received_.push_back(envelope.message);
        }
        reply = script_(envelope.message);
        if (reply) {
            // A reply that cannot be sent, for instance after either end has closed, is dropped so
            // the handler does not throw.
            try {
                peer_->reply(envelope, *reply);
            } catch (const std::exception&) {
            }
        }
    });
    peer_->start();
    auto host = ControlChannel::make(WireConnection::make(std::move(hostEnd), "host"));
    Hello hello;
    hello.role = Hello::Role::agent;
    link_ = AgentLink::make(host, hello);
    // The host channel is started only after the AgentLink has been made on it.
    host->start();
}

ScriptedAgent::~ScriptedAgent()
{
    // Cleared first, so no message arriving during the close reaches the script or this object's
    // members.
    peer_->setOnUnsolicited(nullptr);
    peer_->close();
    link_->close();
}

std::vector<std::string> ScriptedAgent::received() const
{
    std::lock_guard guard(mutex_);
    std::vector<std::string> names;
    for (const auto& message : received_)
        names.emplace_back(message.caseName());
    return names;
}

std::vector<ControlMessage> ScriptedAgent::receivedMessages() const
{
    std::lock_guard guard(mutex_);
    return received_;
}

int ScriptedAgent::count(const std::string& name) const
{
    int total = 0;
    // Takes the lock once through received(), then compares outside it. Names are matched exactly.
    for (const auto& received : received())
        total += received == name;
    return total;
}

void ScriptedAgent::push(const ControlMessage& message)
{
    peer_->post(message);
}

void ScriptedAgent::close()
{
    peer_->close();
}

// MARK: FakeGuest

std::optional<ControlMessage> FakeGuest::answer(const ControlMessage& message)
{
    // The hooks run before the lock is taken, so they can call setRunning or setWindows, which
    // lock the same non-recursive mutex.
    if (message.is<ControlMessage::listApps>() && beforeListApps)
        beforeListApps(*this);
    if (message.is<ControlMessage::listWindows>() && beforeListWindows)
        beforeListWindows(*this);
    std::lock_guard guard(mutex);
    if (message.is<ControlMessage::listApps>()) {
        ControlMessage::appList list;
        // Each app is reported with "/Applications/<bundleID>.app" as its path. It is marked
        // running exactly when it has a pid.
        for (const auto& app : apps)
            list.apps.push_back(GuestApp {app.bundleID, app.bundleID, "/Applications/" + app.bundleID + ".app",
                                          std::nullopt, app.pid.has_value(), app.pid});
        return list;
    }
    if (const auto* query = message.get<ControlMessage::listWindows>()) {
        // A query without a pid looks up -1. Any unknown pid gets an empty window list, not an
        // error.
        const auto found = windows.find(query->query.pid.value_or(-1));
        return ControlMessage::windowList {found == windows.end() ? std::vector<GuestWindow> {} : found->second};
    }
    if (const auto* launch = message.get<ControlMessage::launchApp>()) {
        // onLaunch replaces the default answer completely, and may return nothing for no reply.
        if (onLaunch)
            return onLaunch(launch->request);
        // An app that is already running returns its current pid. Otherwise a new entry with the
        // next pid is appended and returned, e.g. 500 and then 501.
        const std::string id = launch->request.bundleID.value_or("");
        for (auto& app : apps)
            if (app.bundleID == id && app.pid)
                return ControlMessage::launched {LaunchResult {id, *app.pid}};
        const auto pid = nextPid++;
        apps.push_back(App {id, pid});
        return ControlMessage::launched {LaunchResult {id, pid}};
    }
    // Without onInstall, installApp falls through to the error reply.
    if (const auto* install = message.get<ControlMessage::installApp>(); install && onInstall)
        return onInstall(install->request);
    // Every app holding that pid is marked stopped, and its windows are dropped. The reply is ok
    // even when no app matched.
    if (const auto* quit = message.get<ControlMessage::quitApp>()) {
        for (auto& app : apps)
            if (app.pid == quit->pid)
                app.pid.reset();
        windows.erase(quit->pid);
        return ControlMessage::ok {};
    }
    if (message.is<ControlMessage::status>())
        return ControlMessage::status {AgentStatus {}};
    return ControlMessage::error {ErrorInfo {"failed", "unsupported"}};
}

void FakeGuest::setRunning(const std::string& bundleID, std::optional<std::int32_t> pid)
{
    std::lock_guard guard(mutex);
    // Updates the first entry with that bundle ID, or appends one. A null pid marks the app as not
    // running.
    for (auto& app : apps) {
        if (app.bundleID == bundleID) {
            app.pid = pid;
            return;
        }
    }
    apps.push_back(App {bundleID, pid});
}

void FakeGuest::setWindows(std::int32_t pid, std::vector<GuestWindow> list)
{
    std::lock_guard guard(mutex);
    windows[pid] = std::move(list);
}

// MARK: FakeBackend

FakeBackend::FakeBackend(bool simulation, std::shared_ptr<FakeGuest> guest)
    : guest(std::move(guest)), simulation_(simulation)
{
}

std::optional<std::string> FakeBackend::guestPath(const std::filesystem::path& host) const
{
    const auto text = host.string();
    const std::string root = shared.string() + "/";
    // The root ends with "/", so "/shared/a/b" maps to "/Volumes/Shared/a/b". Neither "/shared"
    // itself nor "/sharedX/a" matches.
    if (text.rfind(root, 0) != 0)
        return std::nullopt;
    return "/Volumes/Shared/" + text.substr(root.size());
}

void FakeBackend::waitAtGate()
{
    std::unique_lock guard(mutex_);
    // Counted while blocked, so startsWaiting() tells a test how many calls are held at the gate.
    ++waiting_;
    // The predicate covers spurious wakeups and a release that came before the wait. When nothing
    // is held, this returns at once.
    opened_.wait(guard, [this] { return !held_; });
    --waiting_;
}

std::shared_ptr<AgentLink> FakeBackend::start(const Progress& progress)
{
    // Counted before the gate and the failure check, so held and failed starts are included.
    ++starts;
    waitAtGate();
    progress("Booting the fake guest");
    // A failed start leaves running_ and the previous agent as they were.
    if (failStart)
        throw std::runtime_error("the fake guest would not boot");
    running_ = true;
    // The agent's script owns its own reference to the guest, so the guest outlives the backend's
    // pointer for as long as the agent lives.
    auto shared = guest;
    auto agent = std::make_shared<ScriptedAgent>([shared](const ControlMessage& message) {
        return shared->answer(message);
    });
    std::lock_guard guard(mutex_);
    // Replaces any earlier agent. The backend then no longer holds the old agent, and only the new
    // agent's link is returned.
    agent_ = agent;
    return agent->link();
}

void FakeBackend::suspend()
{
    // Counted before the gate and the failure check. A failed suspend leaves running_ unchanged.
    ++suspends;
    if (holdSuspends)
        waitAtGate();
    if (failSuspend)
        throw std::runtime_error("the fake guest would not sleep");
    running_ = false;
}

void FakeBackend::stop()
{
    ++stops;
    if (holdStops)
        waitAtGate();
    running_ = false;
    // Closes the latest agent from its side, so the session sees its link end. agent() takes the
    // lock itself.
    if (auto current = agent())
        current->close();
}

void FakeBackend::holdStarts()
{
    std::lock_guard guard(mutex_);
    // The gate always applies to starts. Suspends and stops wait at it only when holdSuspends or
    // holdStops is set.
    held_ = true;
}

void FakeBackend::release()
{
    std::lock_guard guard(mutex_);
    held_ = false;
    opened_.notify_all();
}

int FakeBackend::startsWaiting() const
{
    std::lock_guard guard(mutex_);
    return waiting_;
}

std::shared_ptr<ScriptedAgent> FakeBackend::agent() const
{
    std::lock_guard guard(mutex_);
    return agent_;
}

// MARK: FakeWindowManager

bool WindowJournal::contains(const std::string& call) const
{
    // Matches a whole journal entry, such as "close 7 guest".
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

FakeWindowManager::FakeWindowManager(std::shared_ptr<WindowJournal> journal, Params params)
    : params(std::move(params)), journal_(std::move(journal))
{
    // `current` points at the newest manager the factory has made, and `made` counts all of them.
    journal_->made += 1;
    journal_->current = this;
}

FakeWindowManager::~FakeWindowManager()
{
    // Cleared only when this is still the newest manager, so destroying an older one leaves a
    // newer one in place.
    if (journal_->current == this)
        journal_->current = nullptr;
}

std::vector<std::uint32_t> FakeWindowManager::windowIDs() const
{
    std::vector<std::uint32_t> ids;
    // The IDs come in ascending order, because `shown` is a sorted map.
    for (const auto& [id, pid] : journal_->shown)
        ids.push_back(id);
    return ids;
}

bool FakeWindowManager::hasWindowsOf(std::int32_t pid) const
{
    for (const auto& [id, owner] : journal_->shown)
        if (owner == pid)
            return true;
    return false;
}

void FakeWindowManager::close(std::uint32_t windowID, bool notifyGuest, bool notifyLastWindow)
{
    // Example: closing window 7 with both flags records "close 7 guest last".
    journal_->calls.push_back("close " + std::to_string(windowID) + (notifyGuest ? " guest" : "")
                              + (notifyLastWindow ? " last" : ""));
    journal_->shown.erase(windowID);
}

QCoro::Task<void> FakeWindowManager::show(GuestWindow window, bool activate)
{
    journal_->calls.push_back("show " + std::to_string(window.windowID) + (activate ? " activate" : ""));
    // Showing a window again replaces its owner and records a second "show" entry.
    journal_->shown[window.windowID] = window.pid;
    co_return;
}

QCoro::Task<void> FakeWindowManager::handle(WindowEvent event)
{
    // Example: a closed event for window 7 records "handle <raw kind> 7".
    journal_->calls.push_back("handle " + std::string(WindowEvent::rawValue(event.kind)) + " "
                              + std::to_string(event.window.windowID));
    // As a real manager does, a window the guest closed is taken off the screen.
    if (event.kind == WindowEvent::Kind::closed)
        journal_->shown.erase(event.window.windowID);
    co_return;
}

void FakeWindowManager::noteGeometry(const GuestWindow& window)
{
    journal_->calls.push_back("geometry " + std::to_string(window.windowID));
}

void FakeWindowManager::forgetGeometry(std::uint32_t windowID)
{
    journal_->calls.push_back("forget " + std::to_string(windowID));
}

void FakeWindowManager::bringToFront(std::int32_t pid)
{
    journal_->calls.push_back("front " + std::to_string(pid));
}

void FakeWindowManager::shutdown()
{
    journal_->calls.push_back("shutdown");
    // Shutdown invalidates the session's link when it was given one in the params.
    if (params.link)
        params.link->invalidate();
}

WindowManagerFactory fakeWindowManagers(std::shared_ptr<WindowJournal> journal)
{
    // Every manager the session makes writes to the same journal.
    return [journal](const WindowManager::Params& params) -> std::unique_ptr<WindowManager> {
        return std::make_unique<FakeWindowManager>(journal, params);
    };
}

} // namespace amb::test
