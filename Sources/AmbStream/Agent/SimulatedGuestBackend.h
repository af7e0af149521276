#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/GuestBackend.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace amb {

class AgentAcceptor;
class ChildProcess;
class SocketListener;

// Simulation mode: the guest agent is a child process of this machine that dials a unix socket in the
// user's temporary folder; only peers of this user are admitted. Lock order: this backend's lock before the
// acceptor's lock. start and stop are serialized by the host session.
class SimulatedGuestBackend : public GuestBackend {
public:
    // <home>/Library/Application Support/Ambrel-dev/sim-guest.
    static std::filesystem::path defaultRoot();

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
    void stop() override;
    bool isRunning() const override;

    const std::string& socketPath() const { return socketPath_; }
    // How long start waits for the agent's handshake (15 s; tests shorten it).
    void setLinkTimeoutForTesting(double seconds) { linkTimeout_ = seconds; }

private:
    static void acceptLoop(std::shared_ptr<SocketListener> listener, std::weak_ptr<AgentAcceptor> acceptor);

    const std::filesystem::path root_;
    const std::filesystem::path agentExecutable_;
    const Log log_ {"com.ambrel.app", "simulation"};
    mutable std::mutex lock_;
    std::shared_ptr<ChildProcess> process_;
    std::shared_ptr<SocketListener> listener_;
    std::shared_ptr<AgentAcceptor> acceptor_;
    const std::vector<std::string> extraAgentArguments_;
    const std::string socketPath_;
    std::vector<SharedFolder> userFolders_;
    double linkTimeout_ = 15.0;
};

} // namespace amb
