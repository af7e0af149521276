/*
 * Finds the process behind a launch request and lists this user's running app processes from
 * /proc. `identify` captures the requester's program and process before answering the request,
 * `runningApplications` lists candidates in ascending process id, and `hold` re-checks a listed
 * one after taking hold of it.
 */
#include "Ambrel/App/LaunchSender.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {

std::optional<LaunchSender> LaunchSender::identify(LaunchSocket::Request& request)
{
    // Held first, then read: while the sender waits, both name the process that connected.
    auto process = LauncherProcess::watch(request.pid);
    auto application = RunningApplication::forPid(request.pid);
    // Waiting is read after both lookups, so while it is still true both refer to the process that
    // connected; the request is acknowledged in every case.
    const bool waiting = request.senderWaiting();
    request.acknowledge();
    if (!process || !application || !waiting)
        return std::nullopt;
    return LaunchSender{std::move(*application), std::move(process)};
}

std::vector<RunningApplication> LaunchSender::runningApplications()
{
    std::vector<RunningApplication> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // Only entries whose whole name parses as a number are processes: "self" fails, and "12a"
        // stops short of the end.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size())
            continue;
        struct stat status {};
        // The /proc entry's owner must be the effective user; a failed stat means the process is
        // gone.
        if (::stat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        if (auto application = RunningApplication::forPid(pid); application && application->bundleURL)
            found.push_back(std::move(*application));
    }
    std::ranges::sort(found, {}, &RunningApplication::pid);
    return found;
}

std::shared_ptr<LauncherProcess> LaunchSender::hold(const RunningApplication& application)
{
    auto process = LauncherProcess::watch(application.pid);
    // Read again after the hold: if the id now belongs to another program, the listed entry no
    // longer matches and nothing is held.
    if (!process || RunningApplication::forPid(application.pid) != application)
        return nullptr;
    return process;
}

} // namespace amb
