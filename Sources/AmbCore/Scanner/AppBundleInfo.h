#pragma once

#include "AmbCore/Scanner/ArchClass.h"
#include "AmbCore/Scanner/BundleTraits.h"
#include "AmbCore/Scanner/MachOArch.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// One scanned app: identity from its Info.plist, the slices of its main executable, their class and the
// bundle's traits. Reading never fails; what cannot be read falls back (no slices, class unknown).
struct AppBundleInfo {
    std::string path;
    std::string name;
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    std::optional<std::string> executable;
    std::optional<std::string> minimumSystemVersion;
    std::vector<MachOArch> archs;
    ArchClass archClass = ArchClass::unknown;
    std::optional<BundleTraits> traits;

    bool operator==(const AppBundleInfo&) const = default;

    // Any thread; pure function of the bundle's files.
    static AppBundleInfo read(const std::filesystem::path& bundle);
};

nlohmann::json writeJson(const AppBundleInfo& info);
// Requires path, name, archs and archClass; optional keys may be missing or null.
void readJson(const JsonIn& in, AppBundleInfo& info);

} // namespace amb
