/*
 * Checks a virtual Mac configuration against the host, fits wanted CPU and memory figures between
 * floors and host limits, and converts the configuration to and from JSON. validate only reports
 * problems, while applyingResources corrects values quietly and returns a copy; both use the 4 GiB
 * memory floor and whole-MiB memory sizes. readJson requires every key except restoreImageBuild
 * and the two minimums.
 */
#include "AmbVM/VMConfigSpec.h"

#include <algorithm>
#include <limits>

namespace amb {
namespace {

constexpr std::uint64_t fourGiB = 4 * VMConfigSpec::gib;
constexpr std::uint64_t eightGiB = 8 * VMConfigSpec::gib;
// 2^20 bytes; memory sizes must be a whole number of these.
constexpr std::uint64_t oneMiB = 1048576;

// GiB to bytes without wrapping past the 64-bit range.
std::uint64_t gibToBytes(std::int64_t gibCount)
{
    // Zero or a negative count gives 0, which the memory floor in applyingResources then raises.
    if (gibCount <= 0)
        return 0;
    // most is 2^34 - 1; any larger count saturates at the 64-bit maximum instead of wrapping.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / VMConfigSpec::gib;
    const auto count = static_cast<std::uint64_t>(gibCount);
    return count > most ? std::numeric_limits<std::uint64_t>::max() : count * VMConfigSpec::gib;
}

} // namespace

std::vector<VMConfigSpec::Problem> VMConfigSpec::validate(std::int64_t hostCPUs, std::uint64_t hostMemoryBytes) const
{
    std::vector<Problem> problems;
    // front() is reached only for a non-empty name. A leading '.' rules out hidden names, "." and
    // "..".
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
        problems.push_back({"name", "invalid VM name"});
    if (cpuCount < 2)
        problems.push_back({"cpuCount", "at least 2 virtual CPUs"});
    // Both CPU problems can be reported at once, for example 1 CPU wanted on a 1-CPU host.
    if (cpuCount > hostCPUs)
        problems.push_back({"cpuCount", "more than the host's " + std::to_string(hostCPUs) + " CPUs"});
    if (memoryBytes < fourGiB)
        problems.push_back({"memory", "at least 4 GB"});
    // The guard keeps the subtraction from wrapping on hosts with 4 GiB or less. On a 16 GiB host,
    // anything above 12 GiB is reported.
    if (hostMemoryBytes > fourGiB && memoryBytes > hostMemoryBytes - fourGiB)
        problems.push_back({"memory", "leave at least 4 GB for the host"});
    if (memoryBytes % oneMiB != 0)
        problems.push_back({"memory", "must be a multiple of 1 MB"});
    if (diskBytes < 64 * gib)
        problems.push_back({"disk", "at least 64 GB"});
    // Each of the three display values has its own lower bound, and any one failing gives a single
    // problem.
    if (displayWidth < 800 || displayHeight < 600 || displayPPI < 72)
        problems.push_back({"display", "too small"});
    if (!sharedFolderPath.starts_with('/'))
        problems.push_back({"sharedFolder", "must be an absolute path"});
    if (idleSuspendMinutes < 0)
        problems.push_back({"idleSuspendMinutes", "must be ≥ 0 (0 = never)"});
    return problems;
}

VMConfigSpec VMConfigSpec::applyingResources(std::int64_t wantedCPUs, std::int64_t memoryGB, std::int64_t hostCPUs,
                                             std::uint64_t hostMemoryBytes) const
{
    VMConfigSpec fitted = *this;

    // A stored minimum below 2 is ignored.
    const std::int64_t cpuFloor = minimumCPUCount && *minimumCPUCount >= 2 ? *minimumCPUCount : 2;
    // Wanting 12 CPUs on an 8-CPU host gives 8. On a 1-CPU host the floor wins and gives 2, which
    // validate then reports.
    fitted.cpuCount = std::min(std::max(wantedCPUs, cpuFloor), std::max(hostCPUs, cpuFloor));

    const std::uint64_t memoryFloor =
        minimumMemoryBytes && *minimumMemoryBytes >= fourGiB ? *minimumMemoryBytes : fourGiB;
    // A 16 GiB host allows 12 GiB. A host with 8 GiB or less allows 4 GiB, the same as the floor.
    const std::uint64_t allowance = hostMemoryBytes > eightGiB ? hostMemoryBytes - fourGiB : fourGiB;
    // 32 GB wanted on a 16 GiB host with the 4 GiB floor: min(32 GiB, 12 GiB) = 12 GiB.
    const std::uint64_t memory =
        std::min(std::max(gibToBytes(memoryGB), memoryFloor), std::max(allowance, memoryFloor));
    // Rounds down to a whole MiB, which validate requires.
    fitted.memoryBytes = memory - memory % oneMiB;
    return fitted;
}

nlohmann::json writeJson(const VMConfigSpec& config)
{
    return JsonObjectOut()
        .set("name", config.name)
        .set("cpuCount", config.cpuCount)
        .set("memoryBytes", config.memoryBytes)
        .set("diskBytes", config.diskBytes)
        .set("displayWidth", config.displayWidth)
        .set("displayHeight", config.displayHeight)
        .set("displayPPI", config.displayPPI)
        .set("sharedFolderPath", config.sharedFolderPath)
        .set("restoreImageBuild", config.restoreImageBuild)
        .set("idleSuspendMinutes", config.idleSuspendMinutes)
        .set("createdAt", config.createdAt)
        .set("minimumCPUCount", config.minimumCPUCount)
        .set("minimumMemoryBytes", config.minimumMemoryBytes)
        .take();
}

void readJson(const JsonIn& in, VMConfigSpec& config)
{
    config.name = in.required<std::string>("name");
    config.cpuCount = in.required<std::int64_t>("cpuCount");
    config.memoryBytes = in.required<std::uint64_t>("memoryBytes");
    config.diskBytes = in.required<std::uint64_t>("diskBytes");
    config.displayWidth = in.required<std::int64_t>("displayWidth");
    config.displayHeight = in.required<std::int64_t>("displayHeight");
    config.displayPPI = in.required<std::int64_t>("displayPPI");
    config.sharedFolderPath = in.required<std::string>("sharedFolderPath");
    // An absent restoreImageBuild key leaves the field empty instead of failing.
    config.restoreImageBuild = in.optional<std::string>("restoreImageBuild");
    config.idleSuspendMinutes = in.required<std::int64_t>("idleSuspendMinutes");
    config.createdAt = in.required<Timestamp>("createdAt");
    config.minimumCPUCount = in.optional<std::int64_t>("minimumCPUCount");
    config.minimumMemoryBytes = in.optional<std::uint64_t>("minimumMemoryBytes");
}

} // namespace amb
