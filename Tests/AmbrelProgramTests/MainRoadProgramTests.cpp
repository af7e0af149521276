#include "AccessibleBus.h"
#include "ProgramAccessibility.h"
#include "ProgramRun.h"

#include "Platform/Atspi/AtspiTree.h"
#include "Support/AccessibilitySession.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

namespace amb::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A new user's first road, through the window's accessibility tree as assistive technology walks it: the
// welcome screen, the terms, a scan, one app ticked and kept (the busy text while it is kept, then My Apps counts
// it); an app that cannot be kept reaches the banner and is announced; the next start goes straight to the
// sidebar.
TEST(WindowProgramTest, ANewUserScansAndKeepsAnAppFromTheWindow)
{
    if (!AccessibilitySession::shared())
        GTEST_SKIP() << "no test display or D-Bus session";
    Desktop desktop;
    ProgramUser user(desktop.server.name());
    const fs::path applications = user.folder / "home/Applications";
    makeSimpleApp(applications / "Photo Thing.app", "com.example.photo");
    makeSimpleApp(applications / "Modern.app", "com.example.modern", cpu::arm64);
    makeApp(applications / "Loose.app", xmlPlist({{"CFBundleExecutable", "Loose"}, {"CFBundleName", "Loose"}}),
            "Loose", thinMachO(cpu::x86_64, 3));
    AtspiTree tree;
    NameChanges names;
    {
        AccessibleAmbrel ambrel(user);
        const pid_t pid = ambrel.process.pid();
        ASSERT_TRUE(until([&] { return findElement(tree, pid, titled("Just scan my apps")) != nullptr; }))
            << "no welcome screen";
        EXPECT_FALSE(findElement(tree, pid, titled("Just scan my apps"))->enabled().value_or(true));
        ASSERT_TRUE(pressWhenReady(tree, pid, titleStarts("I’ll use Ambrel for personal, non-commercial use only")));
        ASSERT_TRUE(pressWhenReady(tree, pid, titled("Just scan my apps")));

        // Find Apps with the scan's counts; one app ticked and kept.
        ASSERT_TRUE(until([&] { return findElement(tree, pid, titled("Intel-only — need Ambrel")) != nullptr; }));
        EXPECT_TRUE(findElement(tree, pid, titleStarts("apps scanned in ")));
        EXPECT_TRUE(findElement(tree, pid, titled("already fine on Apple silicon")));
        ASSERT_TRUE(pressWhenReady(tree, pid, titleStarts("Photo Thing, Version 1.0, Intel only, ")));
        ASSERT_TRUE(pressWhenReady(tree, pid, titled("Keep 1 app")));
        ASSERT_TRUE(until([&] {
            const auto row = findElement(tree, pid, titleStarts("Photo Thing, "));
            return row && row->title().value_or("").ends_with("Kept · in My Apps");
        }, 120s));
        EXPECT_TRUE(names.seen(pid, "Keeping Photo Thing…")) << "the busy text during the keep";
        EXPECT_TRUE(until([&] { return findElement(tree, pid, titled("Keep 0 apps")) != nullptr; }))
            << "the selection empties after the keep";
        EXPECT_TRUE(until([&] { return accessibleDescription(pid, "My Apps") == "1"; }))
            << accessibleDescription(pid, "My Apps").value_or("no My Apps row");

        // An app without an identifier cannot be kept: the banner and the announcement say so.
        ASSERT_TRUE(pressWhenReady(tree, pid, titleStarts("Loose, Version unknown, ")));
        ASSERT_TRUE(pressWhenReady(tree, pid, titled("Keep 1 app")));
        EXPECT_TRUE(until([&] { return findElement(tree, pid, titled("Copy details")) != nullptr; },
                            120s));
        EXPECT_TRUE(findElement(tree, pid, titleStarts("Error: ")));
    }
    std::ifstream stateFile(user.stateFile());
    const std::string state {std::istreambuf_iterator<char>(stateFile), {}};
    EXPECT_NE(state.find("\"acceptedPersonalUseTerms\" : true"), std::string::npos) << state;
    EXPECT_NE(state.find("com.example.photo"), std::string::npos);

    AccessibleAmbrel again(user);
    const pid_t pid = again.process.pid();
    ASSERT_TRUE(until([&] { return findElement(tree, pid, titled("Sidebar")) != nullptr; })) << "no sidebar";
    EXPECT_FALSE(findElement(tree, pid, titled("Just scan my apps")));
}

} // namespace
} // namespace amb::test
