#pragma once

#include "AmbCore/Scanner/AppBundleInfo.h"

#include <chrono>
#include <filesystem>
#include <unordered_set>
#include <vector>

namespace amb {

// Finds the app bundles under a few folders and reads each once. Holds only its options; `scan()` keeps
// no state, touches nothing on disk and never fails, so scans may run on any thread at the same time.
class AppScanner {
public:
    struct Options {
        std::vector<std::filesystem::path> roots;
        bool includeApple;
        // A root is level 0; a folder at level d is descended into only while d + 1 < maxDepth.
        int maxDepth;
    };

    struct Report {
        Timestamp scannedAt;
        double durationSeconds = 0;
        std::vector<std::string> roots;
        // Sorted by name: localized, case-insensitive, stable.
        std::vector<AppBundleInfo> apps;

        std::size_t count(ArchClass archClass) const;
        bool operator==(const Report&) const = default;
    };

    explicit AppScanner(Options options) : options_(std::move(options)) {}

    // "/Applications", "/Applications/Utilities", ~/Applications; computed afresh each time.
    static std::vector<std::filesystem::path> defaultRoots();

    Report scan() const;

    // The user's locale order for names (case-insensitive); stable for equal names.
    static void sortByName(std::vector<AppBundleInfo>& apps);

private:
    void collect(const std::filesystem::path& folder, int depth, std::unordered_set<std::string>& seen,
                 std::vector<AppBundleInfo>& apps) const;

    Options options_;
};

nlohmann::json writeJson(const AppScanner::Report& report);
// All four keys required; scannedAt as ISO 8601 text.
void readJson(const JsonIn& in, AppScanner::Report& report);

} // namespace amb
