#pragma once

#include "AmbCore/Support/ChildProcess.h"
#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/GuestBackend.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace amb {

class AgentAcceptor;
class AgentErrorOutput;
class SocketListener;

// Simulation mode: the guest agent is a child process of this machine that dials a unix socket in the
// user's temporary folder; only peers of this user are admitted. Lock order: this backend's lock before the
// acceptor's lock. start and stop are serialized by the host session. One thread accepts the agent's
// connections while the agent runs, another waits for its end, so that an agent that ends before it connects
// (one that refuses to run) fails the start at once with its own last line; stop joins both.
class SimulatedGuestBackend : public GuestBackend {
public:
    // "sim-guest" in the data folder.
    static std::filesystem::path defaultRoot();
    // How long stop waits for the agent to end after SIGTERM before it kills it.
    static constexpr std::chrono::milliseconds stopGrace = std::chrono::seconds(2);

    SimulatedGuestBackend(std::filesystem::path root, std::filesystem::path agentExecutable,
                          std::vector<std::string> extraAgentArguments = {});
    ~SimulatedGuestBackend() override;

    std::string displayName() const override;
    bool isSimulation() const override { return true; }
    std::filesystem::path sharedFolder() const override { return root_ / "Shared"; }
    std::filesystem::path appsFolder() const { return root_ / "Applications"; }
    std::vector<SharedFolder> sharedEntries() const override;
    void setUserFolders(std::vector<SharedFolder> folders) override;
    std::optional<std::string> guestPath(const std::filesystem::path& host) const override;
    std::shared_ptr<AgentLink> start(const Progress& progress) override;
    void suspend() override { stop(); }
    // Ends the agent for sure (SIGTERM, then SIGKILL after `stopGrace`) and returns once it has ended.
    void stop() override;
    bool isRunning() const override;
    // How the agent of the current start ended; nothing while it runs or before any start.
    std::optional<ExitStatus> agentExitStatus() const;

    const std::string& socketPath() const { return socketPath_; }
    // How long start waits for the agent's handshake (15 s; tests shorten it).
    void setLinkTimeoutForTesting(std::chrono::milliseconds timeout) { linkTimeout_ = timeout; }

private:
    static void acceptLoop(std::shared_ptr<SocketListener> listener, std::weak_ptr<AgentAcceptor> acceptor);
    static void watchEnd(std::shared_ptr<ChildProcess> process, std::shared_ptr<AgentErrorOutput> errors,
                         std::weak_ptr<AgentAcceptor> acceptor);

    const std::filesystem::path root_;
    const std::filesystem::path agentExecutable_;
    const Log log_ {"com.ambrel.app", "simulation"};
    mutable std::mutex lock_;
    std::shared_ptr<ChildProcess> process_;
    std::thread acceptThread_;
    std::thread endThread_;
    std::shared_ptr<AgentErrorOutput> errors_;
    std::shared_ptr<SocketListener> listener_;
    std::shared_ptr<AgentAcceptor> acceptor_;
    const std::vector<std::string> extraAgentArguments_;
    const std::string socketPath_;
    std::vector<SharedFolder> userFolders_;
    std::chrono::milliseconds linkTimeout_ = std::chrono::seconds(15);
};

} // namespace amb
