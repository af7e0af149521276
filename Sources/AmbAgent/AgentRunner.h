#pragma once

#include "AmbAgent/AgentConfig.h"
#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/Channel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace amb {

class AgentService;
class DialRound;
class SocketListener;

// The agent's connection loop, on a thread of its own: dials the host (control, video and input, each with
// its hello) and dials again when the control channel closes, pausing 0.5 s doubling to 5 s after failed
// attempts; or listens on a unix socket and admits hosts of this user that say hello first.
class AgentRunner {
public:
    using Plan = std::vector<std::pair<SocketEndpoint, Channel>>;

    struct Hooks {
        // The back-off pause; returns early when a stop is requested.
        std::function<void(std::chrono::milliseconds, std::stop_token)> pause;
        // Ends the process; the default flushes the log and leaves at once.
        std::function<void(int status)> exit;
        // How long a listen-mode host may stay silent, and how long a hello reply may take.
        std::chrono::milliseconds handshakeTimeout {5000};
        std::chrono::milliseconds helloTimeout {10000};
        // The peer check of unix sockets (tests stand in another user).
        std::function<bool(int fd)> peerIsThisUser;
    };

    AgentRunner(AgentConfig config, std::shared_ptr<AgentService> service);
    AgentRunner(AgentConfig config, std::shared_ptr<AgentService> service, Hooks hooks);
    // Ends a loop the owner has not stopped and waits for its thread without serving the main thread: an owner
    // on the main thread calls stop() first, or a loop waiting for the main thread would never end.
    ~AgentRunner();
    AgentRunner(const AgentRunner&) = delete;
    AgentRunner& operator=(const AgentRunner&) = delete;

    // Starts the thread and returns at once. Called once.
    void run();
    // Ends the loop: closes the listener and the current attempt's channels, and waits for the thread. On the
    // main thread it keeps that thread's event loop running meanwhile (the loop may be waiting to attach a
    // channel there), so queued main-thread work — posted calls, timers, resumed tasks — runs inside this call.
    void stop();

    static Plan plan(const std::vector<SocketEndpoint>& endpoints);

private:
    void dialLoop(std::stop_token stop, std::vector<SocketEndpoint> defaults);
    std::shared_ptr<DialRound> dialOnce(const std::vector<SocketEndpoint>& endpoints, std::stop_token stop);
    void listenLoop(std::stop_token stop, SocketEndpoint endpoint);
    void admit(int fd, uint64_t number);
    void exitWith(int status);
    // Asks the loop to end and closes what it may be blocked on; false when no loop runs.
    bool requestEnd();

    const AgentConfig config_;
    const std::shared_ptr<AgentService> service_;
    Hooks hooks_;
    const Log log_ {"com.ambrel.agent", "runner"};
    std::mutex lock_;
    std::shared_ptr<DialRound> current_;
    std::shared_ptr<SocketListener> listener_;
    std::jthread thread_;
};

} // namespace amb
