#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace amb {

// What this computer offers the virtual Mac, with the four set-up checks and the free-disk verdict.
struct HostCapabilities {
    static constexpr std::int64_t requiredFreeGB = 80;
    static constexpr std::int64_t minimumFreeGB = 60;

    struct Check {
        std::string title;
        bool ok = false;
        std::string detail;
        bool operator==(const Check&) const = default;
    };

    // The free-space verdict; free GB are rounded down.
    struct DiskSpace {
        struct Low {
            std::int64_t freeGB = 0;
            bool operator==(const Low&) const = default;
        };
        struct TooLow {
            std::int64_t freeGB = 0;
            bool operator==(const TooLow&) const = default;
        };
        struct Enough {
            bool operator==(const Enough&) const = default;
        };
        std::variant<Low, TooLow, Enough> value;
        bool operator==(const DiskSpace&) const = default;
    };

    bool isAppleSilicon = false;
    std::int64_t osMajor = 0;
    std::int64_t cpuCount = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t freeDiskBytes = 0;

    // This computer's figures, with the free space of the volume holding `volume` (0 when it cannot be
    // read). Never fails. No virtual Mac runs on this platform: not Apple silicon, OS major 0.
    static HostCapabilities current(const std::filesystem::path& volume);

    // Apple silicon, OS version, free disk, memory; texts in the current language.
    std::vector<Check> checks() const;
    DiskSpace diskSpace() const;
    bool canRunVM() const;

    bool operator==(const HostCapabilities&) const = default;
};

} // namespace amb
