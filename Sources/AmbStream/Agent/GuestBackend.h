#pragma once

#include "AmbCore/Migration/SharedFolders.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb {

class AgentLink;

// The runtime that hosts the guest agent (the virtual Mac, or a local child process in Simulation mode).
// The host session owns one, serializes start/suspend/stop, and talks to the guest only through the link
// that `start` returns. Blocking calls; `isRunning` answers at once from any thread.
class GuestBackend {
public:
    using Progress = std::function<void(const std::string& status)>;

    virtual ~GuestBackend() = default;

    virtual std::string displayName() const = 0;
    virtual bool isSimulation() const = 0;
    // The app's own host folder shared with the guest.
    virtual std::filesystem::path sharedFolder() const = 0;
    // The app's own share first, then the user's folders.
    virtual std::vector<SharedFolder> sharedEntries() const = 0;
    virtual void setUserFolders(std::vector<SharedFolder> folders) = 0;
    // Where the guest sees a host file, or nothing when it lies in no shared entry.
    virtual std::optional<std::string> guestPath(const std::filesystem::path& host) const = 0;
    // A link whose control connection has shaken hands and is open; the same link while the guest runs.
    // Throws BackendError or the underlying error. `progress` may be called from the calling thread.
    virtual std::shared_ptr<AgentLink> start(const Progress& progress) = 0;
    virtual void suspend() = 0;
    // Closes the link and ends the guest; never fails.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace amb
