#pragma once

#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "Ambrel/Session/SessionClock.h"
#include "Ambrel/Windows/WindowManager.h"
#include "Support/GuestWindows.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace amb {
class AgentLink;
}

namespace amb::test {

// Runs the main thread's event loop until `condition` holds or a real minute is up; returns its last value.
bool spinUntil(const std::function<bool()>& condition);

// Runs a task on the main thread's event loop to its end; rethrows its error.
template <class T>
T await(QCoro::Task<T> task)
{
    struct Result {
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto result = std::make_shared<Result>();
    [](QCoro::Task<T> running, std::shared_ptr<Result> into) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                into->value = true;
            } else {
                into->value.emplace(co_await std::move(running));
            }
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
    }(std::move(task), result);
    if (!spinUntil([&] { return result->done; }))
        throw std::runtime_error("task did not finish");
    if (result->error)
        std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result->value);
}

// Time that moves only when the session sleeps or the test says so. Every sleeper resumes from the event loop
// in order of its deadline, and the clocks jump to that deadline.
class VirtualClock : public SessionClock {
public:
    Uptime uptime() const override { return uptime_; }
    Timestamp now() const override { return wall_; }
    QCoro::Task<void> sleep(std::chrono::milliseconds span) override;
    void advance(std::chrono::milliseconds span);
    // Seconds of uptime since the clock was made.
    double elapsed() const { return std::chrono::duration<double>(uptime_ - Uptime {}).count(); }

private:
    void wakeEarliest();

    Uptime uptime_ {};
    Timestamp wall_ = Timestamp {} + std::chrono::hours(24 * 365 * 50);
    std::multimap<Uptime, std::coroutine_handle<>> sleepers_;
};

// The agent's end of a link: answers the host's requests through `script` (nothing = no reply), and remembers
// the name of every message it received.
class ScriptedAgent {
public:
    using Script = std::function<std::optional<ControlMessage>(const ControlMessage& message)>;

    explicit ScriptedAgent(Script script);
    ~ScriptedAgent();

    // The host's link over the other end of the socket pair (made once).
    std::shared_ptr<AgentLink> link() const { return link_; }
    std::vector<std::string> received() const;
    std::vector<ControlMessage> receivedMessages() const;
    int count(const std::string& name) const;
    // Sends a message unprompted, as the agent's window poll and clipboard do.
    void push(const ControlMessage& message);
    // Ends the connection from the agent's side.
    void close();

private:
    std::shared_ptr<ControlChannel> peer_;
    std::shared_ptr<AgentLink> link_;
    Script script_;
    mutable std::mutex mutex_;
    std::vector<ControlMessage> received_;
};

// A guest as the scripted agent describes it: its apps (with a pid while they run) and their windows.
struct FakeGuest {
    struct App {
        std::string bundleID;
        std::optional<std::int32_t> pid;
    };
    std::mutex mutex;
    std::vector<App> apps;
    std::map<std::int32_t, std::vector<GuestWindow>> windows;
    // What launchApp answers with; nothing = no reply.
    std::function<std::optional<ControlMessage>(const LaunchRequest&)> onLaunch;
    // What installApp answers with; without it, installApp is unknown (an error reply).
    std::function<std::optional<ControlMessage>(const InstallRequest&)> onInstall;
    std::int32_t nextPid = 500;
    // Called before each listApps and listWindows answer, without the lock.
    std::function<void(FakeGuest&)> beforeListApps;
    std::function<void(FakeGuest&)> beforeListWindows;

    // Answers listApps, listWindows, launchApp, quitApp, status, and installApp through `onInstall`.
    std::optional<ControlMessage> answer(const ControlMessage& message);
    void setRunning(const std::string& bundleID, std::optional<std::int32_t> pid);
    void setWindows(std::int32_t pid, std::vector<GuestWindow> list);
};

// A backend whose start makes a new scripted agent; starts can be held at a gate, and suspend can fail.
class FakeBackend : public GuestBackend {
public:
    explicit FakeBackend(bool simulation, std::shared_ptr<FakeGuest> guest = std::make_shared<FakeGuest>());

    std::string displayName() const override { return "fake"; }
    bool isSimulation() const override { return simulation_; }
    std::filesystem::path sharedFolder() const override { return shared; }
    std::vector<SharedFolder> sharedEntries() const override { return {}; }
    void setUserFolders(std::vector<SharedFolder>) override {}
    // Files under `shared` are seen in the guest under /Volumes/Shared.
    std::optional<std::string> guestPath(const std::filesystem::path& host) const override;
    std::shared_ptr<AgentLink> start(const Progress& progress) override;
    void suspend() override;
    void stop() override;
    bool isRunning() const override { return running_; }

    void setRunning(bool running) { running_ = running; }

    // The host folder the guest sees as /Volumes/Shared.
    std::filesystem::path shared = "/shared";
    // Holds every start until `release`.
    void holdStarts();
    void release();
    int startsWaiting() const;

    std::shared_ptr<FakeGuest> guest;
    std::atomic<int> starts {0};
    std::atomic<int> suspends {0};
    std::atomic<int> stops {0};
    std::atomic<bool> failStart {false};
    std::atomic<bool> failSuspend {false};
    // Holds suspends until `release` as well.
    std::atomic<bool> holdSuspends {false};
    std::atomic<bool> holdStops {false};
    std::shared_ptr<ScriptedAgent> agent() const;

private:
    void waitAtGate();

    const bool simulation_;
    std::atomic<bool> running_ {false};
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
    int waiting_ = 0;
    std::shared_ptr<ScriptedAgent> agent_;
};

// Host windows without a screen: a journal of every call, in order.
struct WindowJournal {
    std::vector<std::string> calls;
    std::map<std::uint32_t, std::int32_t> shown;
    int made = 0;
    bool streamKey = false;
    class FakeWindowManager* current = nullptr;
    bool contains(const std::string& call) const;
};

class FakeWindowManager : public WindowManager {
public:
    FakeWindowManager(std::shared_ptr<WindowJournal> journal, Params params);
    ~FakeWindowManager() override;

    std::vector<std::uint32_t> windowIDs() const override;
    bool hasWindow(std::uint32_t windowID) const override { return journal_->shown.count(windowID) != 0; }
    bool hasWindowsOf(std::int32_t pid) const override;
    std::size_t windowCount() const override { return journal_->shown.size(); }
    std::optional<std::int32_t> pid(std::uint32_t windowID) const override
    {
        const auto found = journal_->shown.find(windowID);
        return found == journal_->shown.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    bool streamWindowIsKey() const override { return journal_->streamKey; }
    void close(std::uint32_t windowID, bool notifyGuest, bool notifyLastWindow) override;
    QCoro::Task<void> show(GuestWindow window, bool activate) override;
    QCoro::Task<void> handle(WindowEvent event) override;
    void noteGeometry(const GuestWindow& window) override;
    void forgetGeometry(std::uint32_t windowID) override;
    void bringToFront(std::int32_t pid) override;
    void shutdown() override;

    const Params params;

private:
    std::shared_ptr<WindowJournal> journal_;
};

WindowManagerFactory fakeWindowManagers(std::shared_ptr<WindowJournal> journal);

} // namespace amb::test
