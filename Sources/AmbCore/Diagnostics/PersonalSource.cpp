/*
 * Gathers the facts about the running account and machine: the environment variables from environ
 * and, in system(), the effective user's password entry, the host name and the pretty name of a
 * machine-info file. prettyHostname scans that file's text and strips its shell quoting through
 * unquoted. When no pretty name results, the host name stands in as the computer name.
 */
#include "AmbCore/Diagnostics/PersonalSource.h"

#include <climits>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace amb {
namespace {

// The value of a shell-style assignment: quotes removed, backslash escapes resolved.
std::string unquoted(std::string_view value)
{
    std::string out;
    // quote is the quote character now open, or 0 outside quotes. Inside single quotes every
    // character, backslash included, is kept as it is. Elsewhere a backslash takes the next
    // character literally, so "My \"Box\"" gives My "Box", and a lone backslash at the end is
    // kept.
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out.push_back(c);
        } else if (c == '\\' && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (c == quote) {
            quote = 0;
        } else if (!quote && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

Environment processEnvironment()
{
    Environment environment;
    // Only the first '=' splits, so A=b=c gives A with the value b=c. Entries without '=' are
    // skipped, and a repeated name keeps its first value because emplace does not overwrite.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::string> prettyHostname(std::string_view machineInfo)
{
    std::optional<std::string> found;
    std::istringstream lines{std::string(machineInfo)};
    // Every matching line overwrites found, so the last PRETTY_HOSTNAME wins. The key must start
    // the line.
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (line.starts_with(key))
            found = unquoted(std::string_view(line).substr(key.size()));
    }
    // An assignment to nothing, such as PRETTY_HOSTNAME="", counts as unset, so the host name can
    // take over.
    if (found && found->empty())
        return std::nullopt;
    return found;
}

PersonalSource PersonalSource::system(const std::filesystem::path& machineInfo)
{
    PersonalSource source;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // When there is no entry, getpwuid_r can return 0 with result still null, and the three
    // account fields stay empty. Null strings inside the entry also become empty.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result) {
        source.userName = result->pw_name ? result->pw_name : "";
        const std::string gecos = result->pw_gecos ? result->pw_gecos : "";
        // A GECOS of "Full Name,Office,Phone" gives "Full Name". With no comma, find returns npos
        // and the whole field is kept.
        source.fullName = gecos.substr(0, gecos.find(','));
        source.passwordHome = result->pw_dir ? result->pw_dir : "";
    }
    // A missing file leaves text empty, so computerName falls back to the host name.
    std::ifstream file(machineInfo);
    std::stringstream text;
    text << file.rdbuf();
    // The zeroed buffer and a size one short of it leave a final zero even when the name fills the
    // space.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        source.hostName = std::string(name);
    source.computerName = prettyHostname(text.str());
    if (!source.computerName)
        source.computerName = source.hostName;
    return source;
}

} // namespace amb
