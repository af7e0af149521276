#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace amb {
class AgentLink;
}

namespace amb::test {

// A fixture program kept in the agent's guest as it is for a user: a host app whose executable is a script
// that runs `command` (a shell command line), staged in the shared folder, installed through the agent and
// launched there. Made under `folder`; gives the app's process id, or nothing (with a test failure) when the
// agent refused a step.
std::optional<std::int32_t> keepAndLaunch(AgentLink& link, const std::filesystem::path& sharedFolder,
                                          const std::filesystem::path& folder, const std::string& bundleID,
                                          const std::string& command);

// How a shell reads `text` as one word.
std::string shellQuoted(const std::string& text);

} // namespace amb::test
