#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace amb {

// What the desktop does with launchers: takes note of their entries, starts one, shows one in the file manager
// and moves one to the trash. The model calls it on the main thread, except `registerEntries`, which blocks.
class LauncherDesktop {
public:
    virtual ~LauncherDesktop() = default;

    // Makes the desktop read the entries of `folder` afresh; blocks, so it is called off the main thread.
    // Failures are the desktop's to shrug off: a stale cache only delays the launcher's menu entry.
    virtual void registerEntries(const std::filesystem::path& folder) = 0;
    // Starts the launcher bundle's own program, which forwards the launch to the application. Throws
    // std::system_error when it cannot be started.
    virtual void open(const std::filesystem::path& bundle) = 0;
    // Shows the bundle selected in the file manager, else opens the folder that holds it; returns at once.
    virtual void reveal(const std::filesystem::path& bundle) = 0;
    // Moves a file or folder to the user's trash: nothing when done, else why not.
    virtual std::optional<std::string> moveToTrash(const std::filesystem::path& path) = 0;
};

} // namespace amb
