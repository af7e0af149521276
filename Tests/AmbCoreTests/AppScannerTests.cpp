/*
 * Runs AppScanner over folder trees built in a temporary folder and checks which bundles reach the
 * report and in what order. A scan is configured with roots, whether Apple bundles are kept and a
 * maximum depth. It returns a Report holding the apps sorted by name, along with the roots as
 * given, a duration and a scan time. The tests cover depth limits, what counts as an app folder,
 * overlapping and missing roots, the Apple filter, the stable localized sort, unreadable folders
 * and link loops, report counting and JSON, and the default roots.
 */
#include "AmbCore/Scanner/AppScanner.h"
#include "AmbCore/Support/Folders.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class AppScannerTest : public ::testing::Test {
protected:
    // Keeps only the names in report order, so the expectations also check sorting; the config is
    // brace-built as roots, includeApple, maxDepth.
    Names scanNames(std::vector<fs::path> roots, int maxDepth = 3, bool includeApple = false)
    {
        const auto report = AppScanner({std::move(roots), includeApple, maxDepth}).scan();
        Names names;
        for (const auto& app : report.apps)
            names.push_back(app.name);
        return names;
    }
    // The default ID lies outside com.apple, so bundles made here survive the Apple filter.
    fs::path app(const fs::path& relative, const std::string& bundleID = "com.example.x")
    {
        return test::makeSimpleApp(folder / relative, bundleID);
    }
    test::TempFolder folder;
};

TEST_F(AppScannerTest, DepthLimit)
{
    app("root/X.app");
    app("root/A/Y.app");
    app("root/A/B/Z.app");
    app("root/A/B/C/W.app");
    // An app nested n folders below a root needs maxDepth of at least n+1, so W under A/B/C
    // appears only at 4. Zero and negative depths behave like 1 and still list apps placed
    // directly in the root.
    EXPECT_EQ(scanNames({folder / "root"}, 3), (Names{"X", "Y", "Z"}));
    EXPECT_EQ(scanNames({folder / "root"}, 1), (Names{"X"}));
    EXPECT_EQ(scanNames({folder / "root"}, 0), (Names{"X"}));
    EXPECT_EQ(scanNames({folder / "root"}, -4), (Names{"X"}));
    EXPECT_EQ(scanNames({folder / "root"}, 4), (Names{"W", "X", "Y", "Z"}));
}

TEST_F(AppScannerTest, WhatCountsAsAnApp)
{
    // The expected names show several rules. Folder links are not followed, whether they point at
    // an app or at a folder holding one. A plain file named .app is skipped. The .app suffix is
    // case-sensitive. Hidden bundles and hidden folders are skipped. .bundle and .framework
    // folders are not entered, whatever their case. A found app's nested apps are not listed.
    app("root/Real.app");
    fs::create_directory_symlink(folder / "root" / "Real.app", folder / "root" / "Bar.app");
    app("elsewhere/Linked.app");
    fs::create_directory_symlink(folder / "elsewhere", folder / "root" / "LinkedFolder");
    app("root/Games/Baz.app");
    test::writeFile(folder / "root" / "Qux.app", std::string("not a folder"));
    app("root/Upper.APP");
    app("root/.Hidden.app");
    app("root/.hiddenFolder/InHidden.app");
    app("root/Plugin.bundle/Inside.app");
    app("root/Kit.FRAMEWORK/Inside2.app");
    app("root/Outer.app/Contents/Applications/Nested.app");
    EXPECT_EQ(scanNames({folder / "root"}), (Names{"Baz", "Outer", "Real"}));
    // A root that is itself an app bundle: its nested apps are found, it is not.
    EXPECT_EQ(scanNames({folder / "root" / "Outer.app"}), (Names{"Nested"}));
}

TEST_F(AppScannerTest, DuplicatesAcrossRootsAreReadOnce)
{
    app("Applications/Utilities/Tool.app");
    app("Applications/Foo.app");
    // The roots overlap: a parent, its Utilities child, and the parent spelled with a trailing
    // dot, plus one root that does not exist. Each bundle is listed once under the path first
    // found, and the report keeps all four roots as given, including the missing one.
    const auto report = AppScanner({{folder / "Applications", folder / "Applications/Utilities", folder / "Applications/.",
                                     folder / "missing"},
                                    false, 3})
                            .scan();
    ASSERT_EQ(report.apps.size(), 2u);
    EXPECT_EQ(report.apps[0].name, "Foo");
    EXPECT_EQ(report.apps[1].path, (folder / "Applications" / "Utilities" / "Tool.app").string());
    EXPECT_EQ(report.roots.size(), 4u);
    EXPECT_EQ(report.roots[3], (folder / "missing").string());
    EXPECT_GE(report.durationSeconds, 0.0);
}

TEST_F(AppScannerTest, AppleAppsAreSkippedUnlessAsked)
{
    // com.applet.Tool is kept, so the match is on the com.apple segment and not on bare text; a
    // bundle with no ID is kept as well.
    app("root/Safari.app", "com.apple.Safari");
    app("root/Tool.app", "com.applet.Tool");
    test::makeApp(folder / "root" / "NoID.app", test::xmlPlist({}), "NoID", test::thinMachO(test::cpu::x86_64, 3));
    EXPECT_EQ(scanNames({folder / "root"}), (Names{"NoID", "Tool"}));
    EXPECT_EQ(scanNames({folder / "root"}, 3, true), (Names{"NoID", "Safari", "Tool"}));
    // Skipped once, still seen: a second root does not bring it back.
    EXPECT_EQ(scanNames({folder / "root", folder / "root"}), (Names{"NoID", "Tool"}));
}

TEST_F(AppScannerTest, SortIsLocalizedCaseInsensitiveAndStable)
{
    // Bundles differ only in the CFBundleName written to their plist; the folder names 1.app to
    // 5.app fix the listing order.
    const auto named = [&](const std::string& folderName, const std::string& name) {
        test::makeApp(folder / "root" / folderName, test::xmlPlist({{"CFBundleName", name}}));
    };
    named("1.app", "beta");
    named("2.app", "Alpha");
    const auto first = AppScanner({{folder / "root"}, false, 3}).scan();
    named("3.app", "alpha");
    named("4.app", "Éclair");
    named("5.app", "zeta");
    // Alpha and alpha compare equal, so the test leaves their order in the first two slots
    // unchecked. Éclair sorting between beta and zeta shows that accented letters sort with their
    // base letter rather than after z.
    auto report = AppScanner({{folder / "root"}, false, 3}).scan();
    Names names;
    for (const auto& app : report.apps)
        names.push_back(app.name);
    // Equal names keep their discovery (listing) order, so check relative order of the pair separately.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[2], "beta");
    EXPECT_EQ(names[3], "Éclair");
    EXPECT_EQ(names[4], "zeta");

    // Hand-built records show that the sort is stable. Alpha stays ahead of alpha on the first
    // call, and after the two are swapped alpha stays ahead of Alpha.
    std::vector<AppBundleInfo> apps(3);
    apps[0].name = "beta";
    apps[1].name = "Alpha";
    apps[2].name = "alpha";
    AppScanner::sortByName(apps);
    EXPECT_EQ((Names{apps[0].name, apps[1].name, apps[2].name}), (Names{"Alpha", "alpha", "beta"}));
    apps[0].name = "alpha";
    apps[1].name = "Alpha";
    AppScanner::sortByName(apps);
    EXPECT_EQ((Names{apps[0].name, apps[1].name}), (Names{"alpha", "Alpha"}));
    // first is only checked for its count, confirming the earlier scan saw the two bundles that
    // existed at that time.
    EXPECT_EQ(first.apps.size(), 2u);
}

TEST_F(AppScannerTest, UnreadableFoldersAndLoopsContributeNothing)
{
    // A link to the folder itself and a pair of links pointing at each other must not make the
    // walk loop. A fifo named Pipe.app is not taken for an app. A folder with mode 0 adds nothing
    // unless the process can still read it.
    app("root/Visible.app");
    app("root/Locked/Inside.app");
    fs::create_directory_symlink(".", folder / "root" / "Loop");
    fs::create_directory_symlink("Loop2", folder / "root" / "Loop1");
    fs::create_directory_symlink("Loop1", folder / "root" / "Loop2");
    ASSERT_EQ(::mkfifo((folder / "root" / "Pipe.app").c_str(), 0600), 0);
    ::chmod((folder / "root" / "Locked").c_str(), 0);
    const bool root = ::geteuid() == 0; // root reads folders whatever their mode
    EXPECT_EQ(scanNames({folder / "root"}), (root ? Names{"Inside", "Visible"} : Names{"Visible"}));
    ::chmod((folder / "root" / "Locked").c_str(), 0700);
}

TEST_F(AppScannerTest, ReportCountsAndJson)
{
    AppScanner::Report report;
    // count on an empty report is 0; afterwards it tallies the apps of each class.
    EXPECT_EQ(report.count(ArchClass::intelOnly), 0u);
    report.scannedAt = *IsoDate::parse("2026-03-01T10:00:00Z");
    report.durationSeconds = 0.25;
    report.roots = {"/Applications"};
    report.apps.resize(3);
    report.apps[0].archClass = ArchClass::intelOnly;
    report.apps[1].archClass = ArchClass::intelOnly;
    report.apps[2].archClass = ArchClass::universal;
    EXPECT_EQ(report.count(ArchClass::intelOnly), 2u);
    EXPECT_EQ(report.count(ArchClass::universal), 1u);
    EXPECT_EQ(report.count(ArchClass::unknown), 0u);

    // The scan time is written as ISO text with a Z suffix, the whole report must decode back
    // equal, and a report without roots throws JsonError.
    const auto json = writeJson(report);
    EXPECT_EQ(json["scannedAt"], "2026-03-01T10:00:00Z");
    EXPECT_EQ(decodeJson<AppScanner::Report>(json), report);
    auto missing = json;
    missing.erase("roots");
    EXPECT_THROW(decodeJson<AppScanner::Report>(missing), JsonError);
}

TEST(AppScannerRootsTest, DefaultRootsUseTheHomeFolder)
{
    test::TempFolder folder;
    // ScopedRoot over the temp folder is in force for the call, and the third default root is
    // Folders::home() plus Applications; the first two are fixed system paths.
    const Folders::ScopedRoot scoped(folder.path());
    EXPECT_EQ(AppScanner::defaultRoots(),
              (std::vector<fs::path>{"/Applications", "/Applications/Utilities", Folders::home() / "Applications"}));
}

} // namespace
} // namespace amb
