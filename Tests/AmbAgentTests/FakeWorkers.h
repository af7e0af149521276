/*
 * Supplies recording fakes for every worker the agent takes, for use by agent tests. Each fake
 * answers from public fields that a test sets, and appends each call's arguments to a vector that
 * the test inspects afterwards. The coroutine methods finish at once with co_return and never
 * wait. FakeWorkers owns one shared instance of each fake, and workers() packs those same pointers
 * into an AgentWorkers. A test can therefore set up a fake before or after handing the record to a
 * service, and read the calls through its own pointers.
 */
#pragma once

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/AgentWorkers.h"
#include "AmbStream/Transport/WireConnection.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace amb::test {

// Stand-ins for the agent's workers: each answers what the test set and records how it was called.
struct FakeCatalog : AppCatalog {
    // The list that every list() call returns, whatever folder it is asked for.
    std::vector<GuestApp> apps;
    // Each folder passed to list(), in call order, with duplicates kept.
    std::vector<std::string> listedIn;
    // One launch() call's arguments, stored as given so a test can check every one of them.
    struct Launch {
        LaunchRequest request;
        std::string appsDir;
        std::vector<std::string> openRoots;
        std::vector<std::string> excluded;
        bool allowSystemLookup;
    };
    std::vector<Launch> launches;

    std::vector<GuestApp> list(std::string appsDir) override
    {
        // The folder is recorded before the answer, so even a test that ignores the result sees
        // the call.
        listedIn.push_back(appsDir);
        return apps;
    }
    QCoro::Task<LaunchResult> launch(LaunchRequest request, std::string appsDir, std::vector<std::string> openRoots,
                                     std::vector<std::string> excluded, bool allowSystemLookup) override
    {
        launches.push_back({request, appsDir, openRoots, excluded, allowSystemLookup});
        // Answers the requested bundle id, or "" when the request has none, with pid 4242 in every
        // case.
        co_return LaunchResult {request.bundleID.value_or(""), 4242};
    }
};

struct FakeWindowList : WindowList {
    std::vector<GuestWindow> windows;
    // Window id to owner pid; an id absent from the map makes owner() answer nullopt.
    std::map<std::uint32_t, std::int32_t> owners;
    // Window id to frame, read by frame() the same way owners is read by owner().
    std::map<std::uint32_t, WireRect> frames;
    std::vector<std::pair<WindowQuery, bool>> queries;

    // Records the query and the flag, and returns windows unfiltered: neither argument changes the
    // answer.
    std::vector<GuestWindow> current(WindowQuery query, bool includeOffscreen) override
    {
        queries.emplace_back(query, includeOffscreen);
        return windows;
    }
    std::optional<std::int32_t> owner(std::uint32_t windowID) override
    {
        auto found = owners.find(windowID);
        // std::optional(found->second) deduces optional<int32_t>, so both arms of the conditional
        // have one type.
        return found == owners.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<WireRect> frame(std::uint32_t windowID) override
    {
        auto found = frames.find(windowID);
        return found == frames.end() ? std::nullopt : std::optional(found->second);
    }
};

// Serves as its own window cache: windowCache() returns this object, so frame updates sent through
// the cache land in frameUpdates beside the injected events.
struct FakeInputPath : InputPath, WindowCache {
    // Guards injected and frameUpdates; injectedCount takes it too, so a count read while another
    // thread injects sees a whole vector.
    std::mutex lock;
    std::vector<InputEvent> injected;
    std::vector<std::pair<std::uint32_t, WireRect>> frameUpdates;

    void inject(const InputEvent& event) override
    {
        std::lock_guard guard(lock);
        injected.push_back(event);
    }
    WindowCache& windowCache() override { return *this; }
    void updateFrame(std::uint32_t windowID, WireRect frame) override
    {
        std::lock_guard guard(lock);
        frameUpdates.emplace_back(windowID, frame);
    }
    size_t injectedCount()
    {
        std::lock_guard guard(lock);
        return injected.size();
    }
};

// trusted answers isTrusted, performs answers every perform, and frontmost answers both activate
// and isFrontmost.
struct FakeAX : AX {
    bool trusted = true;
    bool performs = true;
    bool frontmost = true;
    std::vector<std::pair<WindowAction, std::int32_t>> performed;
    std::vector<std::pair<std::int32_t, std::chrono::milliseconds>> activations;

    bool isTrusted() override { return trusted; }
    bool perform(WindowAction action, std::int32_t pid) override
    {
        performed.emplace_back(action, pid);
        return performs;
    }
    // Records pid and timeout and returns at once, without waiting out the timeout.
    QCoro::Task<void> activateAndSettle(std::int32_t pid, std::chrono::milliseconds timeout) override
    {
        activations.emplace_back(pid, timeout);
        co_return;
    }
    // Unlike activateAndSettle, activate leaves no record of its call.
    bool activate(std::int32_t, std::chrono::milliseconds) override { return frontmost; }
    bool isFrontmost(std::int32_t) override { return frontmost; }
};

struct FakeMenuReader : MenuReader {
    std::vector<MenuNode> items;
    // Answer to every itemEnabled call, whatever pid and path; nullopt by default.
    std::optional<bool> enabled;
    bool presses = true;
    std::vector<std::pair<std::int32_t, bool>> reads;
    // Each pressWhenEnabled call's path and timeout; the pid is dropped.
    std::vector<std::pair<std::vector<std::int64_t>, std::chrono::milliseconds>> pressed;

    std::vector<MenuNode> menuBar(std::int32_t pid, bool assumeEnabled) override
    {
        reads.emplace_back(pid, assumeEnabled);
        return items;
    }
    std::optional<bool> itemEnabled(std::int32_t, std::vector<std::int64_t>) override { return enabled; }
    QCoro::Task<bool> pressWhenEnabled(std::int32_t, std::vector<std::int64_t> path,
                                       std::chrono::milliseconds timeout) override
    {
        pressed.emplace_back(path, timeout);
        co_return presses;
    }
};

struct FakeStreamManager : StreamManager {
    std::vector<std::uint32_t> active;
    std::vector<std::pair<StreamRequest, std::shared_ptr<WireConnection>>> started;
    std::vector<std::uint32_t> stopped;
    std::vector<StreamRequest> updated;
    std::vector<std::uint32_t> keyframes;
    // Atomic, unlike the vectors; counts only the stopAll that takes no connection.
    std::atomic<int> stopAllCount = 0;
    // Connections passed to the per-connection stopAll, in call order.
    std::vector<std::shared_ptr<WireConnection>> stoppedOn;

    QCoro::Task<void> start(StreamRequest request, std::shared_ptr<WireConnection> connection) override
    {
        started.emplace_back(request, connection);
        co_return;
    }
    QCoro::Task<void> stop(std::uint32_t streamID) override
    {
        stopped.push_back(streamID);
        co_return;
    }
    QCoro::Task<void> update(StreamRequest request) override
    {
        updated.push_back(request);
        co_return;
    }
    void requestKeyframe(std::uint32_t streamID) override { keyframes.push_back(streamID); }
    // Returns active as the test set it; start and stop do not change it.
    std::vector<std::uint32_t> activeStreamIDs() override { return active; }
    QCoro::Task<void> stopAll() override
    {
        ++stopAllCount;
        co_return;
    }
    QCoro::Task<void> stopAll(std::shared_ptr<WireConnection> connection) override
    {
        stoppedOn.push_back(connection);
        co_return;
    }
};

struct FakeInstallQueue : InstallQueue {
    std::vector<InstallRequest> requests;
    QCoro::Task<std::string> run(AgentConfig config, InstallRequest request) override
    {
        requests.push_back(request);
        // The path is built from the config: an appsDir of "/A" gives "/A/Installed.app".
        co_return config.appsDir + "/Installed.app";
    }
};

struct FakeWorkspace : Workspace {
    // Pid to bundle path. A pid mapped to nullopt and a pid missing from the map both answer
    // nullopt.
    std::map<std::int32_t, std::optional<std::string>> apps;
    std::vector<std::int32_t> terminated;

    std::optional<std::string> bundlePath(std::int32_t pid) override
    {
        auto found = apps.find(pid);
        return found == apps.end() ? std::nullopt : found->second;
    }
    void terminate(std::int32_t pid) override { terminated.push_back(pid); }
};

struct FakeLiveSettings : GuestLiveSettings {
    std::optional<std::string> user;
    std::optional<bool> fileVault;
    std::optional<std::string> autoLoginUser() override { return user; }
    std::optional<bool> fileVaultOn() override { return fileVault; }
};

struct FakeWindowPoll : WindowPoll {
    std::vector<WindowEvent> next;
    // Every poll finds a new window.
    bool endless = false;
    int polls = 0;
    MenuDeadlines deadlines;
    // The menu deadlines each poll could read.
    std::vector<std::map<std::int32_t, std::chrono::steady_clock::time_point>> deadlinesSeen;
    // Keeps the callback; each later poll calls it once to take a snapshot of the deadlines.
    void readMenuDeadlinesFrom(MenuDeadlines source) override { deadlines = std::move(source); }
    std::vector<WindowEvent> poll() override
    {
        ++polls;
        // Skipped while no source has been given, so deadlinesSeen stays empty until then.
        if (deadlines)
            deadlinesSeen.push_back(deadlines());
        // An endless poll ignores next and leaves it queued.
        if (endless)
            return {WindowEvent {WindowEvent::Kind::created, GuestWindow {}}};
        // Hands over the queued events and leaves next empty, so each batch is delivered by
        // exactly one poll.
        return std::exchange(next, {});
    }
};

// Every fake, and the workers record that hands them to a service.
struct FakeWorkers {
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeInputPath> input = std::make_shared<FakeInputPath>();
    std::shared_ptr<FakeAX> ax = std::make_shared<FakeAX>();
    std::shared_ptr<FakeMenuReader> menus = std::make_shared<FakeMenuReader>();
    std::shared_ptr<FakeStreamManager> streams = std::make_shared<FakeStreamManager>();
    std::shared_ptr<FakeInstallQueue> installs = std::make_shared<FakeInstallQueue>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeWindowPoll> windowPoll = std::make_shared<FakeWindowPoll>();
    std::shared_ptr<FakeLiveSettings> liveSettings = std::make_shared<FakeLiveSettings>();
    bool screenRecording = true;

    // Copies the shared pointers rather than the fakes, so the service and the test share each
    // object.
    AgentWorkers workers()
    {
        AgentWorkers w;
        w.catalog = catalog;
        w.windows = windows;
        w.input = input;
        w.ax = ax;
        w.menus = menus;
        w.streams = streams;
        w.installs = installs;
        w.workspace = workspace;
        w.windowPoll = windowPoll;
        w.liveSettings = liveSettings;
        // Captures this, so the FakeWorkers must outlive the returned workers; screenRecording is
        // read at each call, so a test that changes it later is seen.
        w.screenRecordingGranted = [this] { return screenRecording; };
        return w;
    }
};

} // namespace amb::test
