/*
 * Finds a process's executable through /proc and, when it sits at <name>.app/Contents/MacOS/, the
 * bundle folder around it.
 */
#include "AmbCore/Migration/RunningApplication.h"

#include <string>
#include <system_error>

namespace amb {

std::optional<std::filesystem::path> RunningApplication::bundleOf(const std::filesystem::path& executable)
{
    const auto macOS = executable.parent_path();
    const auto contents = macOS.parent_path();
    const auto bundle = contents.parent_path();
    // ".../Foo.app/Contents/MacOS/Foo" gives ".../Foo.app"; a folder named just ".app" does not
    // count.
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app"
        || bundle.filename() == ".app")
        return std::nullopt;
    return bundle;
}

std::optional<RunningApplication> RunningApplication::forPid(pid_t pid)
{
    // A pid of 0 or below, or one whose /proc link cannot be read, gives no result. A process
    // outside any bundle still gives one, with no bundle.
    if (pid <= 0)
        return std::nullopt;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return std::nullopt;
    return RunningApplication{pid, bundleOf(exe)};
}

} // namespace amb
