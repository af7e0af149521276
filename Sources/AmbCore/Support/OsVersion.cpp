/*
 * Builds the version text from /etc/os-release and uname. The overload taking both texts does all
 * of the parsing, and the one without arguments only gathers the two texts, passing an empty one
 * for whichever cannot be read.
 */
#include "AmbCore/Support/OsVersion.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace amb {

std::string operatingSystemVersion(std::string_view osRelease, std::string_view kernelRelease)
{
    std::string name;
    std::istringstream lines {std::string(osRelease)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        // 12 is the length of "PRETTY_NAME=". Only the first such line counts, and one pair of
        // matching single or double quotes around the value is stripped.
        name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        break;
    }
    if (kernelRelease.empty())
        return name.empty() ? "Linux" : name;
    if (name.empty())
        return "Linux " + std::string(kernelRelease);
    return name + ", kernel " + std::string(kernelRelease);
}

std::string operatingSystemVersion()
{
    std::ifstream file("/etc/os-release");
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    utsname system {};
    const std::string release = ::uname(&system) == 0 ? system.release : "";
    return operatingSystemVersion(text.str(), release);
}

} // namespace amb
