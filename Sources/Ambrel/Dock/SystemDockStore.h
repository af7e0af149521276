#pragma once

#include "Ambrel/Dock/DockPreferenceStore.h"

#include <filesystem>
#include <memory>

namespace amb {

// The desktop's favourites ("favorite-apps" of "org.gnome.shell") through GSettings. Without that schema
// there is no list. The shell applies a changed list by itself, so restarting does nothing: no process is
// ever ended for it. Main thread.
class SystemDockStore final : public DockPreferenceStore {
public:
    // The user's own settings.
    SystemDockStore();
    // Settings kept in memory, with the compiled schemas of `schemaFolder` only.
    static std::unique_ptr<SystemDockStore> inMemory(const std::filesystem::path& schemaFolder);
    ~SystemDockStore() override;
    SystemDockStore(const SystemDockStore&) = delete;
    SystemDockStore& operator=(const SystemDockStore&) = delete;

    struct Settings;
    // Over opened settings (none: no list); only this class can make them.
    explicit SystemDockStore(std::unique_ptr<Settings> settings);

    std::optional<std::vector<std::string>> persistentApps() const override;
    bool setPersistentApps(const std::vector<std::string>& tiles) override;
    void restartDock() override {}

private:
    std::unique_ptr<Settings> settings_;
};

} // namespace amb
