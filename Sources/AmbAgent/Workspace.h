#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// The guest's running applications. Called on the main thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The bundle of the running application with this process id, or nothing (no such app, no bundle).
    virtual std::optional<std::string> bundlePath(std::int32_t pid) = 0;
    // Asks the app to quit and returns at once.
    virtual void terminate(std::int32_t pid) = 0;
};

} // namespace amb
