/*
 * Fills HostCapabilities from the running system and turns its figures into the set-up checks, the
 * free-disk verdict and the run decision. current() reads free space with statvfs, and memory and
 * CPU count with sysconf. It leaves the Apple silicon flag false and the OS major at 0, so
 * checks() always reports those two as failing and canRunVM() is false for any host built by
 * current(). diskSpace() and checks() compare against the same byte thresholds, derived from the
 * header's GB constants.
 */
#include "AmbVM/HostCapabilities.h"

#include "AmbCore/Support/Localization.h"

#include <algorithm>
#include <sys/statvfs.h>
#include <unistd.h>

namespace amb {
namespace {

// Binary gigabyte (2^30 bytes), so the 80 GB requirement is 85,899,345,920 bytes.
constexpr std::uint64_t gib = 1073741824;
constexpr std::uint64_t requiredFreeBytes = HostCapabilities::requiredFreeGB * gib;
constexpr std::uint64_t minimumFreeBytes = HostCapabilities::minimumFreeGB * gib;
constexpr std::uint64_t requiredMemoryBytes = 16 * gib;

// Integer division rounds down: 64.9 GiB worth of bytes reports as 64.
std::int64_t wholeGB(std::uint64_t bytes) { return static_cast<std::int64_t>(bytes / gib); }

std::uint64_t freeBytes(const std::filesystem::path& volume)
{
    struct statvfs info {};
    if (::statvfs(volume.c_str(), &info) != 0)
        return 0;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. A failed
    // statvfs reports 0, which diskSpace() classes as TooLow.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

} // namespace

HostCapabilities HostCapabilities::current(const std::filesystem::path& volume)
{
    HostCapabilities host;
    host.freeDiskBytes = freeBytes(volume);
    host.osMajor = 0;
    // sysconf returns -1 on failure, and the clamp turns that into 0.
    host.cpuCount = std::max<long>(::sysconf(_SC_NPROCESSORS_ONLN), 0);
    host.memoryBytes = physicalMemory();
    host.isAppleSilicon = false;
    return host;
}

std::vector<HostCapabilities::Check> HostCapabilities::checks() const
{
    return {
        {L("Apple silicon"), isAppleSilicon,
         isAppleSilicon ? L("Yes")
                        : L("This computer can’t run the virtual Mac, which needs a Mac with Apple silicon — "
                            "Simulation mode lets you try the flow.")},
        {L("macOS 14 or later"), osMajor >= 14, "macOS " + std::to_string(osMajor)},
        {L("About 80 GB free"), freeDiskBytes >= requiredFreeBytes,
         L("{} GB free. The virtual Mac’s disk grows up to 80 GB; the download from Apple takes 15–30 GB.",
           wholeGB(freeDiskBytes))},
        {L("16 GB memory"), memoryBytes >= requiredMemoryBytes, L("{} GB in this Mac", wholeGB(memoryBytes))},
    };
}

HostCapabilities::DiskSpace HostCapabilities::diskSpace() const
{
    if (freeDiskBytes >= requiredFreeBytes)
        return {DiskSpace::Enough {}};
    // Example: 70 GiB free is below 80 but at least 60, so the verdict is Low{70}; 59 GiB gives
    // TooLow{59}.
    if (freeDiskBytes >= minimumFreeBytes)
        return {DiskSpace::Low {wholeGB(freeDiskBytes)}};
    return {DiskSpace::TooLow {wholeGB(freeDiskBytes)}};
}

bool HostCapabilities::canRunVM() const
{
    const auto all = checks();
    return std::all_of(all.begin(), all.end(), [](const Check& check) { return check.ok; });
}

} // namespace amb
