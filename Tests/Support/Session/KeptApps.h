#pragma once

#include <filesystem>
#include <string>

namespace amb {
class GuestSession;
class SimulatedGuestBackend;
}

namespace amb::test {

// A host app whose program is the shell script `script`, as the user would keep it.
std::filesystem::path makeScriptApp(const std::filesystem::path& bundle, const std::string& bundleID,
                                    const std::string& script);

// Keeps a host app the way the user's keep does: planned and staged into the shared folder, then installed in
// the guest through the session. Returns the guest path the session reports; `home` is the host's home folder.
std::string keepApp(GuestSession& session, const SimulatedGuestBackend& backend, const std::filesystem::path& hostApp,
                    const std::filesystem::path& home);

} // namespace amb::test
