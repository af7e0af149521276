#pragma once

#include "AmbAgent/Apps/InstallLocks.h"
#include "AmbCore/Wire/InstallRequest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// Installs a kept app that the host staged in the shared folder: checks that every named path lies inside
// the share and that the bundle is the one asked for, copies it into the apps folder (replacing an earlier
// copy of the same app in one exchange), imports its preferences and copies its Application Support folder
// when the guest has none yet. Blocking file work; any thread.
class AppInstaller {
public:
    // The agent's folders the installer works in (the agent configuration's fields of the same names).
    struct Folders {
        std::string sharedDir;
        std::string appsDir;
        std::string prefsDir;
        std::string supportDir;
        bool isSimulation = false;
    };

    // Runs a program with arguments, waits and returns its exit status; throws when it cannot start it.
    using ToolRunner = std::function<int(const std::string& program, const std::vector<std::string>& arguments)>;
    static constexpr std::string_view importTool = "/usr/bin/defaults";
    // The preferences import tool of the virtual Mac does not exist on this platform: this runner reports so.
    static int toolUnavailable(const std::string& program, const std::vector<std::string>& arguments);

    // `locks` is shared by all installs of the agent.
    AppInstaller(Folders folders, std::shared_ptr<InstallLocks> locks, ToolRunner runTool = toolUnavailable);

    // Returns the installed bundle's location. Throws InstallError, TreeCopy::Failure,
    // std::filesystem::filesystem_error or std::system_error. There is no rollback: when the preferences or
    // the support folder fail, the app stays installed.
    std::filesystem::path install(const InstallRequest& request) const;
    // The same for a caller that already holds the bundle identifier's turn in the shared locks.
    std::filesystem::path installInTurn(const InstallRequest& request) const;

    // Removes the hidden staging folders that this user's installs left in the apps folder when they were
    // killed half-way. Called when the agent starts, before any install; errors are ignored.
    static void removeLeftovers(const std::filesystem::path& appsDir);

    // The path with its links resolved, when that lies strictly inside the shared folder; otherwise throws
    // InstallError::outsideShare with the path as given.
    std::filesystem::path resolveInShare(const std::string& path) const;

    // The bundle-identifier rule of the share, and no leading "-" (a tool would take it for an option).
    static bool isValidBundleID(std::string_view bundleID);

private:
    void replace(const std::filesystem::path& source, const std::filesystem::path& destination) const;
    void importPreferences(const std::filesystem::path& file, const std::string& bundleID) const;
    void copySupport(const std::string& sharedSupportPath) const;

    Folders folders_;
    std::shared_ptr<InstallLocks> locks_;
    ToolRunner runTool_;
};

} // namespace amb
