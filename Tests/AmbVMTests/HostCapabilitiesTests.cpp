#include "AmbCore/Support/Localization.h"
#include "AmbVM/HostCapabilities.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using DiskSpace = HostCapabilities::DiskSpace;
constexpr std::uint64_t gib = 1073741824;

// A host that passes every check.
HostCapabilities capableHost() { return {true, 14, 8, 16 * gib, 80 * gib}; }

TEST(HostCapabilities, DiskSpaceAtItsBoundaries)
{
    struct Case {
        std::uint64_t freeBytes;
        bool checkOK;
        const char* detailStart;
        DiskSpace verdict;
    };
    const Case cases[] = {
        {85899345920, true, "80 GB free.", {DiskSpace::Enough {}}},
        {85899345919, false, "79 GB free.", {DiskSpace::Low {79}}},
        {64424509440, false, "60 GB free.", {DiskSpace::Low {60}}},
        {64424509439, false, "59 GB free.", {DiskSpace::TooLow {59}}},
        {0, false, "0 GB free.", {DiskSpace::TooLow {0}}},
    };
    for (const Case& c : cases) {
        HostCapabilities host = capableHost();
        host.freeDiskBytes = c.freeBytes;
        const auto check = host.checks().at(2);
        EXPECT_EQ(check.title, "About 80 GB free");
        EXPECT_EQ(check.ok, c.checkOK) << c.freeBytes;
        EXPECT_EQ(check.detail, std::string(c.detailStart) +
                                    " The virtual Mac’s disk grows up to 80 GB; the download from Apple takes 15–30 GB.");
        EXPECT_EQ(host.diskSpace(), c.verdict) << c.freeBytes;
        EXPECT_EQ(host.canRunVM(), c.checkOK) << c.freeBytes;
    }
}

TEST(HostCapabilities, ChecksAndTheirTexts)
{
    struct Case {
        const char* name;
        HostCapabilities host;
        size_t index;
        HostCapabilities::Check expected;
    };
    const Case cases[] = {
        {"Apple silicon", capableHost(), 0, {"Apple silicon", true, "Yes"}},
        {"not Apple silicon", {false, 14, 8, 16 * gib, 80 * gib}, 0,
         {"Apple silicon", false,
          "This computer can’t run the virtual Mac, which needs a Mac with Apple silicon — Simulation mode lets you "
          "try the flow."}},
        {"OS 14", capableHost(), 1, {"macOS 14 or later", true, "macOS 14"}},
        {"OS 13", {true, 13, 8, 16 * gib, 80 * gib}, 1, {"macOS 14 or later", false, "macOS 13"}},
        {"16 GB memory", capableHost(), 3, {"16 GB memory", true, "16 GB in this Mac"}},
        {"a byte under 16 GB", {true, 14, 8, 16 * gib - 1, 80 * gib}, 3, {"16 GB memory", false, "15 GB in this Mac"}},
    };
    for (const Case& c : cases) {
        const auto checks = c.host.checks();
        ASSERT_EQ(checks.size(), 4u);
        EXPECT_EQ(checks[c.index], c.expected) << c.name;
        EXPECT_EQ(c.host.canRunVM(), c.expected.ok) << c.name;
    }
}

TEST(HostCapabilities, ThisComputer)
{
    test::TempFolder folder;
    const HostCapabilities host = HostCapabilities::current(folder.path());
    EXPECT_FALSE(host.isAppleSilicon);
    EXPECT_EQ(host.osMajor, 0);
    EXPECT_GT(host.cpuCount, 0);
    EXPECT_GT(host.memoryBytes, 0u);
    EXPECT_GT(host.freeDiskBytes, 0u);
    EXPECT_FALSE(host.canRunVM());
    EXPECT_EQ(host.checks().at(1).detail, "macOS 0");

    const HostCapabilities nowhere = HostCapabilities::current(folder / "missing/volume");
    EXPECT_EQ(nowhere.freeDiskBytes, 0u);
    EXPECT_EQ(nowhere.diskSpace(), (DiskSpace {DiskSpace::TooLow {0}}));
    EXPECT_EQ(nowhere.checks().at(2).detail.rfind("0 GB free.", 0), 0u);
}

TEST(HostCapabilities, TextsFollowTheLanguage)
{
    const HostCapabilities host {false, 0, 2, 3 * gib, 5 * gib};
    const auto english = host.checks();
    for (const char* language : {"de", "fr", "es", "it"}) {
        Localization::setLanguage(language);
        const auto checks = host.checks();
        for (size_t i = 0; i < checks.size(); ++i) {
            EXPECT_NE(checks[i].title, english[i].title) << language;
            // The OS version's detail is not translated.
            if (i != 1) {
                EXPECT_NE(checks[i].detail, english[i].detail) << language;
            }
        }
        EXPECT_EQ(checks[1].detail, "macOS 0");
        EXPECT_NE(checks[2].detail.find('5'), std::string::npos) << language;
        EXPECT_NE(checks[3].detail.find('3'), std::string::npos) << language;
    }
    Localization::setLanguage("en");
}

} // namespace
} // namespace amb
