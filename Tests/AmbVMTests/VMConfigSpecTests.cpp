/*
 * Checks VMConfigSpec's validation, resource fitting and JSON reading and writing against one
 * application-like configuration built by appConfig. Each test copies that configuration, changes
 * a few fields, then compares the result with an expected Problem list, fitted values or JSON
 * text. Validation is always given explicit host CPU and memory figures, so the host-dependent
 * checks are reproducible. The expected Problem lists also fix the order in which validate reports
 * fields.
 */
#include "AmbCore/Json/JsonText.h"
#include "AmbVM/VMConfigSpec.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace amb {
namespace {

using namespace std::chrono;
using Problem = VMConfigSpec::Problem;

// Taken from VMConfigSpec so the tests use the same gigabyte as the checks; mib is 2^20 bytes, the
// unit memory must be a whole multiple of.
constexpr std::uint64_t gib = VMConfigSpec::gib;
constexpr std::uint64_t mib = 1048576;

// The configuration the application makes for its own virtual Mac.
VMConfigSpec appConfig()
{
    // Fields in order: name, CPUs, memory, disk, display width, height and PPI, shared folder,
    // restore image build (absent), idle-suspend minutes and creation time. The minimum floors are
    // left unset, so writeJson omits them. This configuration passes validation on an 8-CPU, 16 GB
    // host, which most cases below reuse.
    return {"Ambrel", 4, 8 * gib, VMConfigSpec::defaultDiskBytes, 1920, 1200, 144, "/home/u/.local/share/Ambrel/Shared",
            std::nullopt, 10, sys_days{2025y / March / 1} + 9h + 30min};
}

TEST(VMConfigSpec, ApplicationConfigurationIsSound)
{
    EXPECT_TRUE(appConfig().validate(8, 16 * gib).empty());
    // Problem::text joins the field and the message with a colon and a space, the format
    // EveryCheckInOrder compares against.
    EXPECT_EQ(Problem({"cpuCount", "at least 2 virtual CPUs"}).text(), "cpuCount: at least 2 virtual CPUs");
}

TEST(VMConfigSpec, ValidationChecks)
{
    // One table row: a mutation applied to a fresh appConfig copy, the host figures passed to
    // validate, and the exact problem list expected in order.
    struct Case {
        const char* name;
        std::function<void(VMConfigSpec&)> change;
        std::int64_t hostCPUs;
        std::uint64_t hostMemory;
        std::vector<Problem> expected;
    };
    // Helpers that return mutations, so each row states only the value under test.
    const auto name = [](const char* value) { return [value](VMConfigSpec& c) { c.name = value; }; };
    const auto memory = [](std::uint64_t bytes) { return [bytes](VMConfigSpec& c) { c.memoryBytes = bytes; }; };
    const auto display = [](std::int64_t w, std::int64_t h, std::int64_t ppi) {
        return [=](VMConfigSpec& c) { c.displayWidth = w, c.displayHeight = h, c.displayPPI = ppi; };
    };
    const std::vector<Problem> badName {{"name", "invalid VM name"}};
    const std::vector<Problem> tooSmall {{"display", "too small"}};
    // Checks add up rather than stop at the first one. For example, 4 GB minus a byte fails both
    // the 4 GB floor and the 1 MB multiple, and 12 GB plus a byte on a 16 GB host leaves under 4
    // GB for the host and is not a multiple. Hosts with 4 GB report no allowance problem. Any one
    // of width under 800, height under 600 or PPI under 71 gives a single "too small". The minimum
    // floors never affect validation.
    const Case cases[] = {
        {"name .", name("."), 8, 16 * gib, badName},
        {"name .hidden", name(".hidden"), 8, 16 * gib, badName},
        {"name a/b", name("a/b"), 8, 16 * gib, badName},
        {"empty name", name(""), 8, 16 * gib, badName},
        {"name with a blank", name("My Mac"), 8, 16 * gib, {}},
        {"one CPU on a host without CPUs", [](VMConfigSpec& c) { c.cpuCount = 1; }, 0, 16 * gib,
         {{"cpuCount", "at least 2 virtual CPUs"}, {"cpuCount", "more than the host's 0 CPUs"}}},
        {"more CPUs than the host", [](VMConfigSpec& c) { c.cpuCount = 9; }, 8, 16 * gib,
         {{"cpuCount", "more than the host's 8 CPUs"}}},
        {"just under 4 GB", memory(4 * gib - 1), 8, 16 * gib,
         {{"memory", "at least 4 GB"}, {"memory", "must be a multiple of 1 MB"}}},
        {"12 GB and a byte", memory(12 * gib + 1), 8, 16 * gib,
         {{"memory", "leave at least 4 GB for the host"}, {"memory", "must be a multiple of 1 MB"}}},
        {"12 GB on 16", memory(12 * gib), 8, 16 * gib, {}},
        {"4 GB on a 4 GB host", memory(4 * gib), 8, 4 * gib, {}},
        {"5 GB on a 4 GB host", memory(5 * gib), 8, 4 * gib, {}},
        {"disk a byte under 64 GB", [](VMConfigSpec& c) { c.diskBytes = 64 * gib - 1; }, 8, 16 * gib,
         {{"disk", "at least 64 GB"}}},
        {"disk 64 GB", [](VMConfigSpec& c) { c.diskBytes = 64 * gib; }, 8, 16 * gib, {}},
        {"display 800 x 600 at 72", display(800, 600, 72), 8, 16 * gib, {}},
        {"display 799 wide", display(799, 600, 72), 8, 16 * gib, tooSmall},
        {"display 599 high", display(800, 599, 72), 8, 16 * gib, tooSmall},
        {"display 71 ppi", display(800, 600, 71), 8, 16 * gib, tooSmall},
        {"display all too small", display(1, 1, 1), 8, 16 * gib, tooSmall},
        {"shared folder with ~", [](VMConfigSpec& c) { c.sharedFolderPath = "~/Shared"; }, 8, 16 * gib,
         {{"sharedFolder", "must be an absolute path"}}},
        {"empty shared folder", [](VMConfigSpec& c) { c.sharedFolderPath = ""; }, 8, 16 * gib,
         {{"sharedFolder", "must be an absolute path"}}},
        {"idle 0", [](VMConfigSpec& c) { c.idleSuspendMinutes = 0; }, 8, 16 * gib, {}},
        {"idle -1", [](VMConfigSpec& c) { c.idleSuspendMinutes = -1; }, 8, 16 * gib,
         {{"idleSuspendMinutes", "must be ≥ 0 (0 = never)"}}},
        {"floors are not checked",
         [](VMConfigSpec& c) { c.minimumCPUCount = 64, c.minimumMemoryBytes = 1024 * gib; }, 8, 16 * gib, {}},
    };
    // Each row starts from a fresh copy, so no mutation leaks into the next row; the row name
    // labels any failure.
    for (const Case& c : cases) {
        VMConfigSpec config = appConfig();
        c.change(config);
        EXPECT_EQ(config.validate(c.hostCPUs, c.hostMemory), c.expected) << c.name;
    }
}

TEST(VMConfigSpec, EveryCheckInOrder)
{
    // Every checked field is set to fail: empty name, 1 CPU, 4 GB minus a byte, a 1-byte disk, a
    // zero display, a relative path and idle -1. It is validated on a 0-CPU, 3 GB host.
    VMConfigSpec config {"", 1, 4 * gib - 1, 1, 0, 0, 0, "rel", std::nullopt, -1, {}};
    std::vector<std::string> texts;
    for (const Problem& problem : config.validate(0, 3 * gib))
        texts.push_back(problem.text());
    // Name, CPU, memory, disk, display, shared folder, idle time: the order validate emits
    // problems in.
    EXPECT_EQ(texts, (std::vector<std::string> {
                         "name: invalid VM name", "cpuCount: at least 2 virtual CPUs",
                         "cpuCount: more than the host's 0 CPUs", "memory: at least 4 GB",
                         "memory: must be a multiple of 1 MB", "disk: at least 64 GB", "display: too small",
                         "sharedFolder: must be an absolute path", "idleSuspendMinutes: must be ≥ 0 (0 = never)"}));
    // The host-allowance check, skipped above on a 3 GB host.
    config.memoryBytes = 6 * gib;
    // With 6 GB, the memory floor and the 1 MB checks pass. On an 8 GB host the allowance problem
    // therefore follows the name problem and the two CPU problems, at index 3.
    EXPECT_EQ(config.validate(0, 8 * gib).at(3), (Problem {"memory", "leave at least 4 GB for the host"}));
}

TEST(VMConfigSpec, FittingResources)
{
    constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::int64_t cpus;
        std::int64_t memoryGB;
        std::int64_t hostCPUs;
        std::uint64_t hostMemory;
        std::optional<std::int64_t> minimumCPUs;
        std::optional<std::uint64_t> minimumMemory;
        std::int64_t expectedCPUs;
        std::uint64_t expectedMemory;
    };
    // Fitting clamps to the host and raises to floors. For example, 16 CPUs and 64 GB on an 8-CPU,
    // 16 GB host give 8 CPUs and 16 − 4 = 12 GB, while 1 CPU and 2 GB rise to 2 CPUs and 4 GB. A
    // floor above those defaults wins even over the host (a floor of 4 on a 2-CPU host gives 4),
    // and a floor below them is ignored. Memory is rounded down to whole MB: 16 GB + 1000 bytes
    // minus 4 GB gives 12 GB. Wanted values of 2^34 GB or the int64 maximum overflow a byte count
    // but still clamp to the host limit.
    const Case cases[] = {
        {"more than the host has", 16, 64, 8, 16 * gib, {}, {}, 8, 12 * gib},
        {"less than the floors", 1, 2, 8, 16 * gib, {}, {}, 2, 4 * gib},
        {"negative memory", 4, -3, 8, 16 * gib, {}, {}, 4, 4 * gib},
        {"8 GB host keeps at most 4 GB for the guest", 4, 6, 8, 8 * gib, {}, {}, 4, 4 * gib},
        {"small host, memory floor wins", 4, 6, 8, 8 * gib, {}, 6 * gib, 4, 6 * gib},
        {"CPU floor beats a small host", 2, 6, 2, 16 * gib, 4, {}, 4, 6 * gib},
        {"floors under the defaults are ignored", 1, 1, 8, 16 * gib, 1, gib, 2, 4 * gib},
        {"memory floor rounded down to whole MB", 2, 2, 8, 16 * gib, {}, 6 * gib + 512 * 1024, 2, 6 * gib},
        {"host allowance rounded down to whole MB", 2, 100, 8, 16 * gib + 1000, {}, {}, 2, 12 * gib},
        {"2^34 GB saturates", 2, std::int64_t(1) << 34, 8, 16 * gib, {}, {}, 2, 12 * gib},
        {"largest wanted memory", 2, maxInt, 8, 32 * gib, {}, {}, 2, 28 * gib},
    };
    for (const Case& c : cases) {
        VMConfigSpec config = appConfig();
        config.minimumCPUCount = c.minimumCPUs;
        config.minimumMemoryBytes = c.minimumMemory;
        // Takes CPUs and whole gigabytes and returns the fitted spec, leaving config itself for
        // the comparison below.
        const VMConfigSpec fitted = config.applyingResources(c.cpus, c.memoryGB, c.hostCPUs, c.hostMemory);
        EXPECT_EQ(fitted.cpuCount, c.expectedCPUs) << c.name;
        EXPECT_EQ(fitted.memoryBytes, c.expectedMemory) << c.name;
        // Copying the original CPU and memory values back must give an equal spec, which shows
        // that only those two fields change.
        VMConfigSpec rest = fitted;
        rest.cpuCount = config.cpuCount;
        rest.memoryBytes = config.memoryBytes;
        EXPECT_EQ(rest, config) << c.name << ": other fields unchanged";
        EXPECT_EQ(fitted.memoryBytes % mib, 0u) << c.name;
    }
}

TEST(VMConfigSpec, JsonWithoutOptionalFields)
{
    const VMConfigSpec config = appConfig();
    // Keys come out sorted, slashes are escaped as \/, and the unset optional fields are left out
    // entirely.
    const std::string text = JsonText::write(writeJson(config));
    EXPECT_EQ(text, "{\"cpuCount\":4,\"createdAt\":\"2025-03-01T09:30:00Z\",\"diskBytes\":85899345920,"
                    "\"displayHeight\":1200,\"displayPPI\":144,\"displayWidth\":1920,\"idleSuspendMinutes\":10,"
                    "\"memoryBytes\":8589934592,\"name\":\"Ambrel\","
                    "\"sharedFolderPath\":\"\\/home\\/u\\/.local\\/share\\/Ambrel\\/Shared\"}");
    EXPECT_EQ(decodeJsonText<VMConfigSpec>(text), config);

    // Explicit nulls for the optional fields and an unknown key must both be accepted and read
    // back as the same config.
    nlohmann::json withNulls = writeJson(config);
    withNulls["restoreImageBuild"] = nullptr;
    withNulls["minimumCPUCount"] = nullptr;
    withNulls["minimumMemoryBytes"] = nullptr;
    withNulls["unknown"] = {1, 2};
    EXPECT_EQ(decodeJson<VMConfigSpec>(withNulls), config);
}

TEST(VMConfigSpec, JsonWithOptionalFields)
{
    VMConfigSpec config = appConfig();
    config.restoreImageBuild = "24A335";
    config.minimumCPUCount = 4;
    config.minimumMemoryBytes = 6 * gib;
    const nlohmann::json json = writeJson(config);
    // Set optional fields are written as plain values, with 6 GB as the integer byte count.
    EXPECT_EQ(json.at("restoreImageBuild"), "24A335");
    EXPECT_EQ(json.at("minimumCPUCount"), 4);
    EXPECT_EQ(json.at("minimumMemoryBytes"), 6 * gib);
    EXPECT_EQ(decodeJson<VMConfigSpec>(json), config);
}

TEST(VMConfigSpec, JsonReadingFailures)
{
    const nlohmann::json good = writeJson(appConfig());
    // Each change breaks one field: null for a required number, a negative or string byte count, a
    // date without a time or given as a number, a numeric name, a string minimum and a fractional
    // PPI. Every one must throw JsonError.
    const std::pair<const char*, nlohmann::json> changes[] = {
        {"cpuCount", nullptr},         {"memoryBytes", -1},           {"diskBytes", "85899345920"},
        {"createdAt", "2025-03-01"},   {"createdAt", 1740821400},     {"name", 3},
        {"minimumCPUCount", "4"},      {"displayPPI", 144.5},
    };
    for (const auto& [key, value] : changes) {
        nlohmann::json bad = good;
        bad[key] = value;
        EXPECT_THROW(decodeJson<VMConfigSpec>(bad), JsonError) << key << " = " << value;
    }
    // Each required key is removed on its own; restoreImageBuild and the two minimums are not
    // listed because they may be omitted.
    for (const char* required : {"name", "cpuCount", "memoryBytes", "diskBytes", "displayWidth", "displayHeight",
                                 "displayPPI", "sharedFolderPath", "idleSuspendMinutes", "createdAt"}) {
        nlohmann::json missing = good;
        missing.erase(required);
        EXPECT_THROW(decodeJson<VMConfigSpec>(missing), JsonError) << required;
    }
}

} // namespace
} // namespace amb
