/*
 * Tests MigrationPlanner on temporary homes and shares. plan() refuses apps it cannot keep, finds
 * preferences and the support folder, and estimates size. stage() copies the app, preferences and
 * support into the share's Migrate folder under the bundle ID, and unstage() removes that folder.
 * StagingFixture builds app, home and share in one temporary folder, and the tests check refusals,
 * texts, JSON, links and cleanup after failures.
 */
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Migration/MigrationError.h"
#include "AmbCore/Migration/MigrationPlanner.h"
#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Migration/TreeCopy.h"
#include "AmbCore/Support/Localization.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/Thrown.h"
#include "Support/TreeSnapshot.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace amb {

// Lets GoogleTest print a MigrationError by its description when an expectation fails. It sits in
// namespace amb so argument-dependent lookup finds it.
void PrintTo(const MigrationError& error, std::ostream* out)
{
    *out << error.description();
}

namespace {

namespace fs = std::filesystem;
using test::folderNames;
using test::snapshotTree;
using test::TempFolder;
using test::thrown;
using test::writeFile;

// Fills only path, name, bundle ID and architecture. The Intel-only default passes the
// architecture check, so each row fails only for the reason it tests.
AppBundleInfo app(const fs::path& path, std::string name, std::optional<std::string> bundleID,
                  ArchClass archClass = ArchClass::intelOnly)
{
    AppBundleInfo info;
    info.path = path.string();
    info.name = std::move(name);
    info.bundleID = std::move(bundleID);
    info.archClass = archClass;
    return info;
}

TEST(MigrationPlanner, RefusesAppsItCannotKeep)
{
    const MigrationPlanner planner {"/nonexistent/home", "/data/Shared"};
    const struct {
        AppBundleInfo app;
        MigrationError expected;
        std::string text;
    } cases[] = {
        {app("/A/U.app", "Uni", "com.u", ArchClass::universal), MigrationError::notIntelOnly("Uni"),
         "Uni isn’t an Intel-only app, so it doesn’t need Ambrel."},
        {app("/A/S.app", "Silicon", "com.s", ArchClass::appleSilicon), MigrationError::notIntelOnly("Silicon"), ""},
        {app("/A/N.app", "Nameless", std::nullopt), MigrationError::noBundleID("Nameless"),
         "Nameless has no bundle identifier, so Ambrel can’t keep it."},
        {app("/A/E.app", "Empty", ""), MigrationError::noBundleID("Empty"), ""},
        {app("/A/D.app", "Dots", "com..x"), MigrationError::unsafe("invalid bundle identifier com..x"),
         "Ambrel refused to copy this app (invalid bundle identifier com..x)."},
        {app("/A/S.app", "Space", "com.a b"), MigrationError::unsafe("invalid bundle identifier com.a b"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app.name);
        const auto error = thrown<MigrationError>([&] { planner.plan(c.app, false); });
        EXPECT_EQ(error, c.expected);
        // Only some rows carry a text; the others compare the error value alone.
        if (!c.text.empty())
            EXPECT_EQ(error.value().description(), c.text);
    }
    // Simulation mode plans any architecture.
    EXPECT_EQ(planner.plan(app("/A/U.app", "Uni", "com.u", ArchClass::universal), true).bundleID, "com.u");
    EXPECT_EQ(planner.plan(app("/A/X.app", "X", "com.x", ArchClass::unknown), true).bundleID, "com.x");
}

TEST(MigrationPlanner, ErrorTextsAreLocalised)
{
    // The language is set back before the check, so a failing expectation cannot leave German
    // texts for later tests.
    Localization::setLanguage("de");
    const std::string text = MigrationError::noBundleID("Foo").description();
    Localization::setLanguage("en");
    EXPECT_EQ(text, "Foo hat keine Bundle-ID, daher kann Ambrel die App nicht behalten.");
}

TEST(MigrationPlanner, PlansPathsAndTheirSharedForms)
{
    const MigrationPlanner planner {"/nonexistent/home", "/data/Shared"};
    const MigrationPlan plan = planner.plan(app("/Applications/Foo.app", "Foo", "com.example.app"), false);
    // The share folder is the share root, then Migrate, then the bundle ID. The shared app path
    // adds Foo.app, the last name of the app's path. With nothing found, the shared preference and
    // support forms are nullopt too.
    EXPECT_EQ(plan.shareFolder, "/data/Shared/Migrate/com.example.app");
    EXPECT_EQ(plan.sharedAppPath(), "/data/Shared/Migrate/com.example.app/Foo.app");
    EXPECT_EQ(plan.prefsPath, std::nullopt);
    EXPECT_EQ(plan.sharedPrefsPath(), std::nullopt);
    EXPECT_EQ(plan.sharedSupportPath(), std::nullopt);
    EXPECT_EQ(plan.estimatedBytes, 0u) << "nothing exists";

    MigrationPlan full = plan;
    // Shared forms keep the source's last name: the plist file name and the support folder name.
    full.prefsPath = "/home/u/Library/Preferences/com.example.app.plist";
    full.supportPath = "/home/u/Library/Application Support/Foo";
    EXPECT_EQ(full.sharedPrefsPath(), "/data/Shared/Migrate/com.example.app/com.example.app.plist");
    EXPECT_EQ(full.sharedSupportPath(), "/data/Shared/Migrate/com.example.app/Foo");
}

TEST(MigrationPlanner, PlanJsonRoundTripsAndLeavesAbsentPathsOut)
{
    // The fields are app path, bundle ID, app name, preferences, support, share folder and
    // estimated bytes, in that order. 1 << 40 checks that a value beyond 32 bits survives JSON.
    MigrationPlan plan {"/A/Foo.app", "com.f", "Foo", std::nullopt, "/h/S/Foo", "/s/Migrate/com.f", 1ull << 40};
    const nlohmann::json json = writeJson(plan);
    EXPECT_FALSE(json.contains("prefsPath"));
    EXPECT_EQ(json.at("estimatedBytes"), 1ull << 40);
    MigrationPlan read;
    readJson(JsonIn(json), read);
    EXPECT_EQ(read, plan);

    nlohmann::json withNull = json;
    // A null preferences path reads as absent, and unknown keys are ignored.
    withNull["prefsPath"] = nullptr;
    withNull["unknown"] = 1;
    readJson(JsonIn(withNull), read);
    EXPECT_EQ(read, plan);

    // These five keys are required; the two optional paths are not.
    for (const char* key : {"appPath", "bundleID", "appName", "shareFolder", "estimatedBytes"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(readJson(JsonIn(missing), read), JsonError) << key;
    }
}

// Preferences must be a regular file named after the bundle ID; a link or a folder with that name
// is not used. For support, a folder named after the app wins over one named after the bundle ID.
// Links and files are skipped, and an app name that is hidden or has a slash is not tried. The
// planner then falls back, for example to Bundle, named like Bundle.app.
TEST(MigrationPlanner, FindsPreferencesAndSupportFolderSafely)
{
    const struct {
        const char* name;
        std::string appName;
        std::function<void(const fs::path& prefs, const fs::path& support)> plant;
        std::optional<std::string> prefs;   // relative to the preferences folder
        std::optional<std::string> support; // relative to the support folder
    } cases[] = {
        {"a regular preferences file", "Foo",
         [](const fs::path& p, const fs::path&) { writeFile(p / "com.example.app.plist", "plist"); },
         "com.example.app.plist", std::nullopt},
        {"a linked preferences file", "Foo",
         [](const fs::path& p, const fs::path&) {
             writeFile(p / "real.plist", "plist");
             fs::create_symlink("real.plist", p / "com.example.app.plist");
         },
         std::nullopt, std::nullopt},
        {"a folder named like the preferences file", "Foo",
         [](const fs::path& p, const fs::path&) { fs::create_directories(p / "com.example.app.plist"); },
         std::nullopt, std::nullopt},
        {"support named after the app wins", "Foo",
         [](const fs::path&, const fs::path& s) {
             fs::create_directories(s / "Foo");
             fs::create_directories(s / "com.example.app");
         },
         std::nullopt, "Foo"},
        {"a linked support folder is skipped", "Foo",
         [](const fs::path&, const fs::path& s) {
             fs::create_directories(s / "elsewhere");
             fs::create_directory_symlink(s / "elsewhere", s / "Foo");
             fs::create_directories(s / "com.example.app");
         },
         std::nullopt, "com.example.app"},
        {"a file named like the app is skipped", "Foo",
         [](const fs::path&, const fs::path& s) { writeFile(s / "Foo", "f"); }, std::nullopt, std::nullopt},
        {"a hidden app name gives no candidate", ".Hidden",
         [](const fs::path&, const fs::path& s) {
             fs::create_directories(s / ".Hidden");
             fs::create_directories(s / "Bundle");
         },
         std::nullopt, "Bundle"},
        {"an app name with a slash gives no candidate", "a/b",
         [](const fs::path&, const fs::path& s) { fs::create_directories(s / "a/b"); }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        const fs::path home = temp / "home";
        const fs::path prefs = home / "Library/Preferences";
        const fs::path support = home / "Library/Application Support";
        fs::create_directories(prefs);
        fs::create_directories(support);
        c.plant(prefs, support);
        const MigrationPlanner planner {home, temp / "Shared"};
        // The app bundle itself is never created; finding preferences and support does not need
        // it.
        const MigrationPlan plan = planner.plan(app(temp / "Apps/Bundle.app", c.appName, "com.example.app"), false);
        EXPECT_EQ(plan.prefsPath, c.prefs ? std::optional((prefs / *c.prefs).string()) : std::nullopt);
        EXPECT_EQ(plan.supportPath, c.support ? std::optional((support / *c.support).string()) : std::nullopt);
    }
}

// size() adds st_blocks × 512, the allocated space, so a one-byte file counts a whole allocation
// unit. A missing path and an empty folder both give 0.
TEST(MigrationPlanner, SizeIsTheAllocatedSpace)
{
    const TempFolder temp;
    EXPECT_EQ(MigrationPlanner::size(temp / "missing"), 0u);
    fs::create_directories(temp / "empty");
    EXPECT_EQ(MigrationPlanner::size(temp / "empty"), 0u);

    writeFile(temp / "one/byte", "x");
    struct stat info {};
    ASSERT_EQ(::stat((temp / "one/byte").c_str(), &info), 0);
    const std::uint64_t unit = static_cast<std::uint64_t>(info.st_blocks) * 512;
    EXPECT_GT(unit, 0u);
    EXPECT_EQ(MigrationPlanner::size(temp / "one"), unit);
    EXPECT_EQ(MigrationPlanner::size(temp / "one/byte"), unit);

    // Hidden entries count; what links point at does not.
    writeFile(temp / "one/.hidden/byte", "x");
    writeFile(temp / "big/file", std::string(1 << 20, 'b'));
    fs::create_directory_symlink(temp / "big", temp / "one/link");
    // The hidden file adds one unit. The link adds only its own lstat blocks, not the 1 MiB folder
    // it points at.
    EXPECT_EQ(MigrationPlanner::size(temp / "one"), 2 * unit + [&] {
        struct stat link {};
        ::lstat((temp / "one/link").c_str(), &link);
        return static_cast<std::uint64_t>(link.st_blocks) * 512;
    }());
}

// An app with its preferences and support folder in a temporary home, and a share beside it.
struct StagingFixture {
    // Declared first because the members below are initialised from it, in declaration order.
    TempFolder temp;
    fs::path home = temp / "home";
    fs::path share = temp / "Shared";
    fs::path appPath = temp / "Apps/Foo.app";
    MigrationPlanner planner {home, share};

    StagingFixture()
    {
        writeFile(appPath / "Contents/Info.plist", "plist");
        writeFile(appPath / "Contents/MacOS/Foo", "#!/bin/sh\n");
        fs::permissions(appPath / "Contents/MacOS/Foo", fs::perms(0755));
        // An absolute link to a file outside the app checks that links are staged as links.
        fs::create_symlink("/etc/passwd", appPath / "Contents/Resources-link");
        writeFile(home / "Library/Preferences/com.example.app.plist", "prefs");
        writeFile(home / "Library/Application Support/Foo/data", "support");
    }
    MigrationPlan plan() const { return planner.plan(app(appPath, "Foo", "com.example.app"), false); }
    fs::path staged() const { return share / "Migrate/com.example.app"; }
};

TEST(MigrationPlanner, StagesTheWholeAppInOneStep)
{
    const StagingFixture f;
    const MigrationPlan plan = f.plan();
    EXPECT_GT(plan.estimatedBytes, 0u);
    // The staging folder holds the support folder Foo, the app and the preferences file side by
    // side.
    f.planner.stage(plan);

    EXPECT_EQ(folderNames(f.staged()), (std::vector<std::string> {"Foo", "Foo.app", "com.example.app.plist"}));
    EXPECT_EQ(snapshotTree(plan.sharedAppPath()), snapshotTree(f.appPath));
    EXPECT_EQ(snapshotTree(*plan.sharedSupportPath()), snapshotTree(f.home / "Library/Application Support/Foo"));
    EXPECT_EQ(fs::read_symlink(f.staged() / "Foo.app/Contents/Resources-link"), "/etc/passwd")
        << "a link inside the app is staged as a link";
    EXPECT_TRUE(folderNames(ShareIO::hostFolder(f.share)).empty()) << "no work or trash folder stays";

    // Again, after the app changed: one staging folder, with the second copy.
    writeFile(f.appPath / "Contents/Info.plist", "newer");
    // Staging again replaces the earlier copy rather than adding a second staging folder.
    f.planner.stage(plan);
    EXPECT_EQ(folderNames(f.share / "Migrate"), (std::vector<std::string> {"com.example.app"}));
    EXPECT_EQ(snapshotTree(plan.sharedAppPath()), snapshotTree(f.appPath));

    // unstage removes the staging folder, and does nothing when that folder is already gone.
    f.planner.unstage(plan);
    EXPECT_TRUE(folderNames(f.share / "Migrate").empty());
    EXPECT_NO_THROW(f.planner.unstage(plan)) << "nothing to unstage is fine";
    EXPECT_TRUE(folderNames(ShareIO::hostFolder(f.share)).empty());
}

// A link at the staging folder is replaced by a real folder, and the files it pointed at stay
// untouched. A link at Migrate stops staging with ShareIO::Failure for ENOTDIR, before anything is
// written through it or left in the host folder.
TEST(MigrationPlanner, PlantedLinksInTheShareAreNeverFollowed)
{
    {
        SCOPED_TRACE("the staging folder is a link");
        const StagingFixture f;
        writeFile(f.temp / "outside/keep", "precious");
        fs::create_directories(f.share / "Migrate");
        fs::create_directory_symlink(f.temp / "outside", f.staged());
        f.planner.stage(f.plan());
        EXPECT_FALSE(fs::is_symlink(f.staged()));
        EXPECT_EQ(snapshotTree(f.staged() / "Foo.app"), snapshotTree(f.appPath));
        EXPECT_EQ(folderNames(f.temp / "outside"), (std::vector<std::string> {"keep"}));
    }
    {
        SCOPED_TRACE("the Migrate folder is a link");
        const StagingFixture f;
        fs::create_directories(f.temp / "outside");
        fs::create_directories(f.share);
        fs::create_directory_symlink(f.temp / "outside", f.share / "Migrate");
        try {
            f.planner.stage(f.plan());
            ADD_FAILURE() << "staged through a link";
        } catch (const ShareIO::Failure& failure) {
            EXPECT_EQ(failure, ShareIO::Failure::open("Migrate", ENOTDIR));
            EXPECT_EQ(failure.description(), "cannot open Migrate in the shared folder (errno 20)");
        }
        EXPECT_TRUE(folderNames(f.temp / "outside").empty());
        EXPECT_TRUE(folderNames(ShareIO::hostFolder(f.share)).empty());
    }
}

// The staging folder must be exactly the share root, then Migrate, then the plan's bundle ID.
// Reported paths have .. resolved, so Migrate/../x is reported as root/x. Stage and unstage refuse
// with the same error, and the share is never created, so the check runs before any folder is
// made.
TEST(MigrationPlanner, RefusesStagingFoldersOutsideItsShare)
{
    const StagingFixture f;
    const std::string root = f.share.string();
    const struct {
        std::string shareFolder;
        std::string bundleID;
        std::string reported;
    } cases[] = {
        {root + "/Migrate/../x", "x", root + "/x"},
        {root + "/Migrate/other.id", "com.example.app", root + "/Migrate/other.id"},
        {"/elsewhere/Migrate/com.example.app", "com.example.app", "/elsewhere/Migrate/com.example.app"},
        {root + "/Migrate/com.example.app/Deeper", "com.example.app", root + "/Migrate/com.example.app/Deeper"},
        {root + "/Migrate/..", "Shared", root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareFolder);
        MigrationPlan plan = f.plan();
        plan.shareFolder = c.shareFolder;
        plan.bundleID = c.bundleID;
        const MigrationError expected = MigrationError::unsafe("staging folder " + c.reported);
        EXPECT_EQ(thrown<MigrationError>([&] { f.planner.stage(plan); }), expected);
        EXPECT_EQ(thrown<MigrationError>([&] { f.planner.unstage(plan); }), expected);
        EXPECT_EQ(expected.description(), "Ambrel refused to copy this app (staging folder " + c.reported + ").");
    }
    EXPECT_FALSE(fs::exists(f.share));
}

// A fifo inside the app makes the second staging fail with TreeCopy::Failure, which names the
// operation and the source path. The earlier staged copy is removed as well.
TEST(MigrationPlanner, AFailedCopyLeavesNothingInTheShare)
{
    const StagingFixture f;
    const MigrationPlan plan = f.plan();
    f.planner.stage(plan);
    ASSERT_EQ(::mkfifo((f.appPath / "Contents/pipe").c_str(), 0644), 0);
    try {
        f.planner.stage(plan);
        ADD_FAILURE() << "staged a pipe";
    } catch (const TreeCopy::Failure& failure) {
        EXPECT_EQ(failure.operation(), "copy (not a file, folder or link)");
        EXPECT_EQ(failure.path(), (f.appPath / "Contents/pipe").string());
    }
    EXPECT_TRUE(folderNames(f.share / "Migrate").empty()) << "the earlier staging is gone and nothing new came in";
    EXPECT_TRUE(folderNames(ShareIO::hostFolder(f.share)).empty()) << "the work folder is gone";
}

} // namespace
} // namespace amb
