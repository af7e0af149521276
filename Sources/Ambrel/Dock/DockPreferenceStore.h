#pragma once

#include <optional>
#include <string>
#include <vector>

namespace amb {

// The desktop's list of kept-in-dock apps: desktop entry ids, in the order the dock shows them.
class DockPreferenceStore {
public:
    virtual ~DockPreferenceStore() = default;
    // The current list; nothing when the desktop keeps no such list.
    virtual std::optional<std::vector<std::string>> persistentApps() const = 0;
    // Stores the list and makes it durable; false when that failed.
    virtual bool setPersistentApps(const std::vector<std::string>& tiles) = 0;
    // Makes the dock show the stored list.
    virtual void restartDock() = 0;
};

} // namespace amb
