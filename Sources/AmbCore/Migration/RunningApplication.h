#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace amb {

// A process as the launcher checks see it: its id and the app bundle its executable lies in.
struct RunningApplication {
    pid_t pid = -1;
    // The "<X>.app" folder when the executable lies in "<X>.app/Contents/MacOS/"; absent for a bare process.
    std::optional<std::filesystem::path> bundleURL;

    bool operator==(const RunningApplication&) const = default;

    // Reads /proc/<pid>/exe (links already resolved by the kernel). Absent when the process is gone.
    static std::optional<RunningApplication> forPid(pid_t pid);
    // The bundle of an executable path, by the rule above.
    static std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);
};

} // namespace amb
