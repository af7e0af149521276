/*
 * Tests SetupStaging::stageGuestTools, which copies a guest tools package, given as a flat file or
 * as a package folder, into a share under the fixed name packageName, and
 * SetupStaging::bundledGuestTools, which looks for that name in a folder. Each staging replaces
 * any earlier copy, uses ShareIO::hostFolder(share) as a work folder that is gone afterwards, and
 * refuses a symbolic link at the share or at the package name with SafePaths::Violation.
 * packageForms runs the staging tests once per form so both copy paths are covered.
 */
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Migration/TreeCopy.h"
#include "AmbVM/SetupStaging.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TreeSnapshot.h"

#include <functional>
#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::folderNames;
using test::snapshotTree;
using test::TempFolder;
using test::writeFile;

const std::string packageName = "Ambrel Guest Tools.pkg";

// The package in both of its forms: a flat file and a package folder.
const struct {
    const char* name;
    std::function<void(const fs::path&)> build;
} packageForms[] = {
    {"flat package file", [](const fs::path& p) { writeFile(p, std::string(70000, 'x') + "tools"); }},
    {"package folder",
     [](const fs::path& p) {
         writeFile(p / "Contents/Info.plist", "plist");
         writeFile(p / "Contents/Archive.pax.gz", std::string(5000, 'z'));
         // A relative link and a 0750 folder give the folder form more than plain files for the
         // tree snapshots to compare.
         fs::create_symlink("Contents/Info.plist", p / "Info.plist");
         fs::permissions(p / "Contents", fs::perms(0750));
     }},
};

TEST(SetupStaging, StagesEitherFormIntoANewShare)
{
    for (const auto& form : packageForms) {
        SCOPED_TRACE(form.name);
        const TempFolder temp;
        const fs::path package = temp / "build/Tools.pkg";
        form.build(package);
        // The share is given with a .. part; the returned path keeps it as given, with packageName
        // appended.
        const fs::path share = temp / "VMs/../Shared";
        const fs::path staged = SetupStaging::stageGuestTools(package, share);
        EXPECT_EQ(staged, share / packageName);
        EXPECT_EQ(snapshotTree(staged), snapshotTree(package));
        EXPECT_EQ(folderNames(share), std::vector<std::string> {packageName});
        EXPECT_TRUE(folderNames(ShareIO::hostFolder(share)).empty()) << "no work folder survives";
    }
}

TEST(SetupStaging, StagingTwiceLeavesOneNewerCopy)
{
    for (const auto& form : packageForms) {
        SCOPED_TRACE(form.name);
        const TempFolder temp;
        const fs::path share = temp / "Shared";
        form.build(temp / "old.pkg");
        SetupStaging::stageGuestTools(temp / "old.pkg", share);
        writeFile(temp / "new.pkg", "newer tools");
        // The second source is always a flat file, so for the folder form the staged package also
        // changes from folder to file.
        SetupStaging::stageGuestTools(temp / "new.pkg", share);
        EXPECT_EQ(folderNames(share), std::vector<std::string> {packageName});
        EXPECT_EQ(snapshotTree(share / packageName), snapshotTree(temp / "new.pkg"));
    }
}

TEST(SetupStaging, RefusesPlantedLinks)
{
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& temp)> plant; // returns the share
        std::string linkReported;                               // relative to temp
    } cases[] = {
        {"a link named like the package",
         [](const fs::path& t) {
             fs::create_directories(t / "Shared");
             fs::create_symlink(t / "outside/target.pkg", t / "Shared" / packageName);
             return t / "Shared";
         },
         "Shared/" + packageName},
        {"a share that is a link",
         [](const fs::path& t) {
             // The share itself links to the outside folder, which already exists because
             // target.pkg is written before plant runs.
             fs::create_directory_symlink(t / "outside", t / "Shared");
             return t / "Shared";
         },
         "Shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        // Written before plant, so both planted links point at something real that would be
        // reached if the link were followed.
        writeFile(temp / "outside/target.pkg", "keep me");
        writeFile(temp / "new.pkg", "tools");
        const fs::path share = c.plant(temp.path());
        const auto outside = snapshotTree(temp / "outside");
        const auto planted = snapshotTree(share);
        try {
            SetupStaging::stageGuestTools(temp / "new.pkg", share);
            ADD_FAILURE() << "staged through a link";
        } catch (const SafePaths::Violation& violation) {
            // The violation names the link itself, temp joined with linkReported, not the place it
            // points to.
            const std::string link = (temp / c.linkReported).string();
            EXPECT_EQ(violation, SafePaths::Violation::symlink(link));
            EXPECT_EQ(violation.description(), "refusing to follow a symlink inside a shared folder: " + link);
        }
        EXPECT_EQ(snapshotTree(temp / "outside"), outside);
        EXPECT_EQ(snapshotTree(share), planted) << "the link is left as it was";
        // The refusal comes before any work folder is made.
        EXPECT_FALSE(fs::exists(ShareIO::hostFolder(share)));
    }
}

TEST(SetupStaging, AFailedCopyLeavesNoPackage)
{
    const TempFolder temp;
    const fs::path share = temp / "Shared";
    writeFile(temp / "old.pkg", "old");
    SetupStaging::stageGuestTools(temp / "old.pkg", share);
    const std::string missing = (temp / "missing.pkg").string();
    try {
        // The copy fails on lstat of the missing source with ENOENT, and the earlier package does
        // not survive the attempt.
        SetupStaging::stageGuestTools(missing, share);
        ADD_FAILURE() << "staged a missing package";
    } catch (const TreeCopy::Failure& failure) {
        EXPECT_EQ(failure, TreeCopy::Failure(missing, "lstat", ENOENT));
    }
    EXPECT_TRUE(folderNames(share).empty()) << "the earlier package is gone and nothing new came in";
    EXPECT_TRUE(folderNames(ShareIO::hostFolder(share)).empty()) << "no work folder survives";
}

TEST(SetupStaging, FindsTheBundledPackageOnlyWhenPresent)
{
    const TempFolder temp;
    EXPECT_EQ(SetupStaging::bundledGuestTools(temp.path()), std::nullopt);
    // A folder of that name counts as present, matching the package folder form.
    fs::create_directories(temp / packageName);
    EXPECT_EQ(SetupStaging::bundledGuestTools(temp.path()), temp / packageName);
}

} // namespace
} // namespace amb
