#include "AmbAgent/Apps/RunningBundleTable.h"

#include "AmbCore/Migration/RunningApplication.h"
#include "AmbCore/Scanner/InfoPlist.h"

#include <filesystem>

namespace amb {

void RunningBundleTable::publishStarted(std::map<std::int32_t, std::string> bundlePaths)
{
    const std::lock_guard guard(lock_);
    started_ = std::move(bundlePaths);
}

std::optional<std::string> RunningBundleTable::readIdentifier(const std::string& bundlePath)
{
    const auto strings = InfoPlist::readStrings(std::filesystem::path(bundlePath) / "Contents/Info.plist");
    const auto found = strings.find("CFBundleIdentifier");
    return found == strings.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> RunningBundleTable::identifierOf(const std::string& bundlePath)
{
    std::error_code error;
    const auto modified =
        std::filesystem::last_write_time(std::filesystem::path(bundlePath) / "Contents/Info.plist", error);
    if (error)
        return std::nullopt;
    auto& known = known_[bundlePath];
    if (known.modified != modified || !known.identifier)
        known = {modified, readIdentifier(bundlePath)};
    return known.identifier;
}

std::map<std::int32_t, std::string> RunningBundleTable::identifiers(const std::set<std::int32_t>& pids)
{
    std::map<std::int32_t, std::string> found;
    const std::lock_guard guard(lock_);
    for (const std::int32_t pid : pids) {
        std::optional<std::string> bundle;
        if (const auto started = started_.find(pid); started != started_.end())
            bundle = started->second;
        else if (const auto app = RunningApplication::forPid(pid); app && app->bundleURL)
            bundle = app->bundleURL->string();
        if (!bundle)
            continue;
        if (auto identifier = identifierOf(*bundle))
            found.emplace(pid, std::move(*identifier));
    }
    return found;
}

} // namespace amb
