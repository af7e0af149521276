/*
 * Host facts for session metrics come from files and sysinfo. The product name's first line and
 * the CPU model become machine info, memory is rounded down to whole GiB, and the os-release text
 * becomes a version string. Each value passes the sanitizer, and a model or chip it refuses yields
 * no machine info at all.
 */
#include "Ambrel/Beta/HostInfo.h"

#include "AmbCore/Diagnostics/DiagnosticsSanitizer.h"

#include <fstream>
#include <sstream>
#include <sys/sysinfo.h>

namespace amb {
namespace {

std::string firstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string wholeText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key` in "key: value" or key=value lines, unquoted.
std::string valueOf(std::string_view text, std::string_view key, char separator)
{
    std::istringstream lines {std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(separator);
        if (at == std::string::npos)
            continue;
        std::string name = line.substr(0, at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (name != key)
            continue;
        std::string value = line.substr(at + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(value.begin());
        // Matching outer quotes are removed, so NAME="Foo" gives Foo, while a lone quote is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

std::int64_t HostInfo::physicalMemory()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes, so the product is the total in bytes.
    return static_cast<std::int64_t>(info.totalram) * static_cast<std::int64_t>(info.mem_unit);
}

std::optional<SessionMetrics::MacInfo> HostInfo::macInfo() const
{
    const auto model = DiagnosticsSanitizer::model(firstLine(productName));
    if (!model)
        return std::nullopt;
    const auto chip = DiagnosticsSanitizer::chip(valueOf(wholeText(cpuInfo), "model name", ':'));
    if (!chip)
        return std::nullopt;
    // Integer division floors: 17,179,869,184 bytes give 16, and 8.5 GiB gives 8.
    return SessionMetrics::MacInfo {*model, *chip, physicalMemory() / 1'073'741'824};
}

std::string HostInfo::osText(std::string_view osRelease)
{
    std::vector<std::string> numbers;
    std::istringstream parts(valueOf(osRelease, "VERSION_ID", '='));
    for (std::string part; std::getline(parts, part, '.');)
        numbers.push_back(part);
    if (numbers.empty() || numbers[0].empty())
        return {};
    // A zero patch is dropped: VERSION_ID 24.04.0 gives 24.04, 24.04.1 stays whole and 24 becomes
    // 24.0, and a BUILD_ID follows in parentheses.
    std::string text = numbers[0] + "." + (numbers.size() > 1 ? numbers[1] : "0");
    if (numbers.size() > 2 && numbers[2].find_first_not_of('0') != std::string::npos)
        text += "." + numbers[2];
    if (const auto build = valueOf(osRelease, "BUILD_ID", '='); !build.empty())
        text += " (" + build + ")";
    return text;
}

std::optional<SessionMetrics::OSInfo> HostInfo::hostOS() const
{
    return DiagnosticsSanitizer::osInfo(osText(wholeText(osRelease)));
}

} // namespace amb
