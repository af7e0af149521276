#pragma once

#include "AmbStream/Agent/GuestBackend.h"

#include <memory>
#include <mutex>

namespace amb {

// The guest session's backend as the model sees it: every call goes to the backend in the slot, which
// switching Simulation mode replaces while the session object stays. `isRunning` may come from any thread.
class BackendSlot final : public GuestBackend {
public:
    explicit BackendSlot(std::shared_ptr<GuestBackend> backend) : backend_(std::move(backend)) {}

    std::shared_ptr<GuestBackend> current() const
    {
        std::lock_guard lock(mutex_);
        return backend_;
    }
    void replace(std::shared_ptr<GuestBackend> backend)
    {
        std::lock_guard lock(mutex_);
        backend_ = std::move(backend);
    }

    std::string displayName() const override { return current()->displayName(); }
    bool isSimulation() const override { return current()->isSimulation(); }
    std::filesystem::path sharedFolder() const override { return current()->sharedFolder(); }
    std::vector<SharedFolder> sharedEntries() const override { return current()->sharedEntries(); }
    void setUserFolders(std::vector<SharedFolder> folders) override { current()->setUserFolders(std::move(folders)); }
    std::optional<std::string> guestPath(const std::filesystem::path& host) const override
    {
        return current()->guestPath(host);
    }
    std::shared_ptr<AgentLink> start(const Progress& progress) override { return current()->start(progress); }
    void suspend() override { current()->suspend(); }
    void stop() override { current()->stop(); }
    bool isRunning() const override { return current()->isRunning(); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<GuestBackend> backend_;
};

} // namespace amb
