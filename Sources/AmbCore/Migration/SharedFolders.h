#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// One host folder the guest sees under `name` below the guest mount point. `hostPath` is resolved
// (SafePaths::resolvedPath).
struct SharedFolder {
    std::string name;
    std::string hostPath;
    bool operator==(const SharedFolder&) const = default;
};

void to_json(nlohmann::json& json, const SharedFolder& folder);
// Strict: both keys required, both strings.
void from_json(const nlohmann::json& json, SharedFolder& folder);

// Which host folders may be shared with the guest, the share list, and host ↔ guest path mapping.
// Pure path computation apart from the one folder-existence test.
namespace SharedFolders {

inline constexpr std::string_view guestMountPoint = "/Volumes/My Shared Files";
inline constexpr std::string_view ambrelEntryName = "Ambrel";
// Never shared, with everything inside: the original platform's system roots, then this platform's own.
inline constexpr std::array<std::string_view, 20> systemRoots = {
    "/System", "/Library", "/usr", "/bin", "/sbin", "/private", "/Applications", "/opt", "/cores", "/dev",
    "/etc", "/var", "/proc", "/sys", "/boot", "/root", "/lib", "/lib64", "/run", "/srv",
};

enum class Rejection { notAFolder, homeFolder, library, hidden, system, ambrelData };

// The localized text the application shows for a refusal.
std::string text(Rejection rejection);

// Whether a path names an existing folder (symbolic links followed). Tests pass a fake.
using FolderTest = std::function<bool(const std::string& path)>;
bool folderExists(const std::string& path);

// Documents, Desktop and Downloads of the home folder, in this order.
std::vector<std::string> defaultPaths(const std::filesystem::path& home);

// Why a folder may not be shared, or nothing when it may.
std::optional<Rejection> rejection(const std::string& path, const std::filesystem::path& home,
                                   const std::vector<std::string>& protectedPaths,
                                   const FolderTest& isFolder = folderExists);

// The share list: the app's own entry first, then the user's acceptable folders, nested ones merged and
// names made unique (custom names are used as they stand).
std::vector<SharedFolder> entries(const std::vector<std::string>& userFolders,
                                  const std::filesystem::path& ambrelShare,
                                  const std::map<std::string, std::string>& names,
                                  const std::vector<std::string>& protectedPaths, const std::filesystem::path& home,
                                  const FolderTest& isFolder = folderExists);

// The guest path of a host file, or nothing when it lies in no shared folder.
std::optional<std::string> guestPath(const std::filesystem::path& host, const std::vector<SharedFolder>& in,
                                     std::string_view mountPoint = guestMountPoint);

// The host file of a guest path below the mount point, or nothing (".." components are refused).
std::optional<std::filesystem::path> hostURL(std::string_view guest, const std::vector<SharedFolder>& in,
                                             std::string_view mountPoint = guestMountPoint);

// The first shared folder holding a host file, or nothing.
std::optional<SharedFolder> folder(const std::filesystem::path& containing, const std::vector<SharedFolder>& in);

} // namespace SharedFolders
} // namespace amb
