#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Migration/SharedFolders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The configuration of one virtual Mac, stored as "config.json" in its bundle. Sizes are bytes; a GB in
// this system is 2^30 bytes.
struct VMConfigSpec {
    static constexpr std::uint64_t gib = 1073741824;
    static constexpr std::uint64_t defaultDiskBytes = 80 * gib;
    static constexpr std::string_view shareTag = "com.apple.virtio-fs.automount";
    static constexpr std::string_view guestShareMountPoint = SharedFolders::guestMountPoint;
    static constexpr std::string_view ambrelShareName = SharedFolders::ambrelEntryName;
    static constexpr std::string_view guestToolsPackageName = "Ambrel Guest Tools.pkg";

    // One finding of `validate`: the configuration item and an English message.
    struct Problem {
        std::string field;
        std::string message;
        // "cpuCount: at least 2 virtual CPUs"
        std::string text() const { return field + ": " + message; }
        bool operator==(const Problem&) const = default;
    };

    VMConfigSpec() = default;
    // The eleven values a configuration is made from; no own minimums.
    VMConfigSpec(std::string name, std::int64_t cpuCount, std::uint64_t memoryBytes, std::uint64_t diskBytes,
                 std::int64_t displayWidth, std::int64_t displayHeight, std::int64_t displayPPI,
                 std::string sharedFolderPath, std::optional<std::string> restoreImageBuild,
                 std::int64_t idleSuspendMinutes, Timestamp createdAt)
        : name(std::move(name)), cpuCount(cpuCount), memoryBytes(memoryBytes), diskBytes(diskBytes),
          displayWidth(displayWidth), displayHeight(displayHeight), displayPPI(displayPPI),
          sharedFolderPath(std::move(sharedFolderPath)), restoreImageBuild(std::move(restoreImageBuild)),
          idleSuspendMinutes(idleSuspendMinutes), createdAt(createdAt)
    {
    }

    std::string name;
    std::int64_t cpuCount = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t diskBytes = 0;
    std::int64_t displayWidth = 0;
    std::int64_t displayHeight = 0;
    std::int64_t displayPPI = 0;
    std::string sharedFolderPath;
    std::optional<std::string> restoreImageBuild;
    std::int64_t idleSuspendMinutes = 0;
    Timestamp createdAt;
    std::optional<std::int64_t> minimumCPUCount;
    std::optional<std::uint64_t> minimumMemoryBytes;

    // Every check that fails, in a fixed order; empty when the configuration suits the host. Pure.
    std::vector<Problem> validate(std::int64_t hostCPUs, std::uint64_t hostMemoryBytes) const;

    // A copy whose CPU count and memory are the wanted ones fitted between this configuration's floors and
    // what the host can give (the host keeps 4 GB when it has more than 8 GB). Pure.
    VMConfigSpec applyingResources(std::int64_t cpuCount, std::int64_t memoryGB, std::int64_t hostCPUs,
                                   std::uint64_t hostMemoryBytes) const;

    bool operator==(const VMConfigSpec&) const = default;
};

// Dates as ISO-8601 text in UTC, whole seconds; absent optionals leave no key.
nlohmann::json writeJson(const VMConfigSpec& config);
void readJson(const JsonIn& in, VMConfigSpec& config);

} // namespace amb
