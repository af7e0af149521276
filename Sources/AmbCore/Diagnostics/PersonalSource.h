#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace amb {

// A process environment: variable name to value.
using Environment = std::map<std::string, std::string>;
Environment processEnvironment();

// The account and machine facts that diagnostics must never carry. The system reads them once; tests
// build their own.
struct PersonalSource {
    // The password entry of the effective user.
    std::string userName;
    // The first comma-separated field of the entry's GECOS.
    std::string fullName;
    std::string passwordHome;
    // PRETTY_HOSTNAME of the machine-info file, else the host name; absent when neither gives one.
    std::optional<std::string> computerName;
    // The host name, whether or not the computer has a pretty name as well.
    std::optional<std::string> hostName;

    static PersonalSource system(const std::filesystem::path& machineInfo = "/etc/machine-info");
};

// The PRETTY_HOSTNAME of machine-info text (shell-style assignments, quoted or not), when set and not empty.
std::optional<std::string> prettyHostname(std::string_view machineInfo);

} // namespace amb
