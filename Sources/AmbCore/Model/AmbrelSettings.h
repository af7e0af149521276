#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/VideoCodec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// The user's settings, part of the persisted state. An absent optional differs from every present value.
struct AmbrelSettings {
    std::int64_t cpuCount = 4;
    std::int64_t memoryGB = 6;
    std::int64_t idleSuspendMinutes = 10;
    bool showDebugVMWindow = false;
    bool simulationMode = false;
    VideoCodec codec = VideoCodec::h264;
    // Absent: not decided yet, the user is asked each time an app is kept.
    std::optional<bool> addToDock;
    // Absent: the default folder list; empty: none.
    std::optional<std::vector<std::string>> sharedFolders;
    // Share name per host folder path.
    std::optional<std::map<std::string, std::string>> sharedFolderNames;

    bool operator==(const AmbrelSettings&) const = default;
};

// Absent optionals are left out; `codec` as its number. Reading fails only for a value that is not an
// object; every key that does not read keeps its default.
nlohmann::json writeJson(const AmbrelSettings& settings);
void readJson(const JsonIn& in, AmbrelSettings& settings);

} // namespace amb
