#pragma once

#include <filesystem>
#include <optional>

namespace amb {

// The one place that knows where the system keeps its files. Tests point every folder at a temporary
// root with `Folders::ScopedRoot`.
class Folders {
public:
    // $XDG_DATA_HOME, else ~/.local/share (the original platform's "Application Support").
    static std::filesystem::path applicationSupport();
    // $XDG_CACHE_HOME, else ~/.cache.
    static std::filesystem::path caches();
    // $XDG_STATE_HOME, else ~/.local/state: logs and other state worth keeping but not worth backing up.
    static std::filesystem::path state();
    // $XDG_CONFIG_HOME, else ~/.config (the user defaults live there).
    static std::filesystem::path configuration();
    // The application's data folder: "Ambrel" on a host that runs the virtual Mac, "Ambrel-dev" otherwise
    // (always the latter here). Not created by this call.
    static std::filesystem::path dataFolder(bool hostRunsVirtualMac = false);
    // ~/Applications.
    static std::filesystem::path userApplications();
    static std::filesystem::path home();
    // Private to the user: $XDG_RUNTIME_DIR when set, else /tmp/ambrel-<uid>, created 0700 and checked to be
    // the user's own and closed to others. Throws std::system_error when it cannot be made safe.
    static std::filesystem::path temporary();

    // Creates a folder and its missing parents with the given mode (0700 by default).
    static void ensure(const std::filesystem::path& folder, unsigned mode = 0700);

    // While alive, every folder above lies under `root` (home = root/home, XDG folders inside it,
    // temporary = root/tmp).
    class ScopedRoot {
    public:
        explicit ScopedRoot(std::filesystem::path root);
        ~ScopedRoot();
        ScopedRoot(const ScopedRoot&) = delete;
        ScopedRoot& operator=(const ScopedRoot&) = delete;

    private:
        std::optional<std::filesystem::path> previous_;
    };
};

} // namespace amb
