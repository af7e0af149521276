#pragma once

#include <array>
#include <string_view>

namespace amb {

// Guest system services that put up windows on an app's behalf (file panels, password and permission
// prompts). The host shows their windows while any app is tracked; the guest's dialog text log watches them.
inline constexpr std::array<std::string_view, 5> dialogServiceBundleIDs = {
    "com.apple.appkit.xpc.openAndSavePanelService", "com.apple.SecurityAgent", "com.apple.coreservices.uiagent",
    "com.apple.UserNotificationCenter", "com.apple.CoreLocationAgent"};

} // namespace amb
