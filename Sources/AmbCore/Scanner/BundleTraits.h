#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// What about a bundle matters in the virtual Mac, found from the bundle's own files only. Pure function
// of the files; never fails (whatever cannot be read counts as absent).
struct BundleTraits {
    bool usesOpenGL = false;
    bool usesOpenCL = false;
    bool appStoreReceipt = false;
    // File names of kernel, driver and system extension bundles, sorted ascending.
    std::vector<std::string> drivers;

    bool operator==(const BundleTraits&) const = default;

    static constexpr std::size_t maxEmbeddedBinaries = 30;
    static constexpr std::size_t driverNameLimit = 10;

    // Lower-case extensions that mark a driver.
    static bool isDriverExtension(std::string_view lowercasedExtension);

    static BundleTraits inspect(const std::filesystem::path& bundle, const std::optional<std::string>& executable);
    // Binaries inside `frameworks` that loader-relative install names point to, in the order of the names.
    static std::vector<std::filesystem::path> embedded(const std::vector<std::string>& installNames,
                                                       const std::filesystem::path& frameworks);
    // Whether the location is itself a symbolic link; false when that cannot be told.
    static bool isSymlink(const std::filesystem::path& location);
    // Driver bundle names under Contents/Library (four levels) and Contents/Resources (top level), sorted.
    static std::vector<std::string> findDrivers(const std::filesystem::path& contents);
};

nlohmann::json writeJson(const BundleTraits& traits);
// All four keys required.
void readJson(const JsonIn& in, BundleTraits& traits);

} // namespace amb
