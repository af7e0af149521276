#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace amb {

// Which running process belongs to which app bundle, readable from any thread. The workspace publishes the
// apps it started itself (a script's process runs its interpreter, so nothing else tells that it belongs to
// the bundle); any other process counts as an app when its executable lies in a bundle.
class RunningBundleTable {
public:
    // The started apps by process id with their bundle paths; replaces the set published before.
    void publishStarted(std::map<std::int32_t, std::string> bundlePaths);
    // The bundle identifiers of those of `pids` that run an app declaring one.
    std::map<std::int32_t, std::string> identifiers(const std::set<std::int32_t>& pids);

    // The CFBundleIdentifier of the bundle at `bundlePath`, read afresh.
    static std::optional<std::string> readIdentifier(const std::string& bundlePath);

private:
    std::optional<std::string> identifierOf(const std::string& bundlePath);

    std::mutex lock_;
    std::map<std::int32_t, std::string> started_;
    struct Known {
        std::filesystem::file_time_type modified;
        std::optional<std::string> identifier;
    };
    // By bundle path; read again when the bundle's Info.plist changes (an app reinstalled in place).
    std::map<std::string, Known> known_;
};

} // namespace amb
