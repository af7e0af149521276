#pragma once

#include "AmbCore/Migration/RunningApplication.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace amb {

// Whether a bundle on disk, or a running process, is a launcher of a given kept app. Both accept
// launchers directly inside `folder` or the legacy launcher folder. Stateless; any thread.
namespace ShimVerifier {

// The bundle (standardized, not itself a link) lies directly in one of the folders (both sides with links
// resolved), its Info.plist targets `bundleID` exactly and its own identifier carries the launcher prefix.
bool isShim(const std::filesystem::path& bundle, std::string_view bundleID, const std::filesystem::path& folder);

// The running application when its bundle passes isShim; nothing otherwise.
std::optional<RunningApplication> verify(const RunningApplication& application, std::string_view bundleID,
                                         const std::filesystem::path& folder);

} // namespace ShimVerifier
} // namespace amb
