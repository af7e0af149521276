#pragma once

#include "AmbCore/Migration/MigrationPlan.h"
#include "AmbCore/Scanner/AppBundleInfo.h"

#include <cstdint>
#include <filesystem>

namespace amb {

// Plans keeping one app (its bundle, preferences file and Application Support folder) and stages the copy
// in the share's "Migrate/<bundle id>" folder, which the guest installs from. A value; any thread.
struct MigrationPlanner {
    // The user's home: the preferences file and the support folder are looked for below it.
    std::filesystem::path home;
    // The host folder the guest sees as the application's own share.
    std::filesystem::path shareRoot;

    // Throws MigrationError; writes nothing. `allowNonIntel` lifts the Intel-only rule (Simulation mode).
    MigrationPlan plan(const AppBundleInfo& app, bool allowNonIntel) const;

    // Replaces any earlier staging of the app: the copy is assembled outside the share and enters it whole,
    // in one exclusive rename. Blocks on file work. Throws MigrationError::unsafe, ShareIO::Failure,
    // TreeCopy::Failure or std::filesystem::filesystem_error.
    void stage(const MigrationPlan& plan) const;

    // Deletes the plan's staging folder; a missing one is fine. Throws MigrationError::unsafe,
    // ShareIO::Failure or std::filesystem::filesystem_error.
    void unstage(const MigrationPlan& plan) const;

    // Allocated bytes of the file or folder tree at `path` (links below it not followed); 0 for nothing.
    static std::uint64_t size(const std::filesystem::path& path);
};

} // namespace amb
