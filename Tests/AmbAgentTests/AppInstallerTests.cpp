/*
 * Tests AppInstaller on a temporary guest layout: a share with one staged Foo.app, plus
 * applications, preferences and support folders. InstallFixture builds installers either in
 * simulation, where preferences are written by the installer, or outside it, where they go to a
 * tool runner. It also builds requests that may name a preferences file and a support folder. The
 * tests cover a full install, refusals with their exact texts, replacing an earlier copy,
 * preference format and size checks, leftover staging cleanup, the defaults import call, per-app
 * serialisation through InstallLocks, and keeping the guest's own support folder.
 */
#include "AmbAgent/Apps/AppInstaller.h"
#include "AmbAgent/Apps/InstallError.h"
#include "AmbCore/Migration/TreeCopy.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/Thrown.h"
#include "Support/TreeSnapshot.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace amb {

// Lets gtest print an InstallError by its description when a comparison fails.
void PrintTo(const InstallError& error, std::ostream* out)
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
using test::xmlPlist;

// Also names the staging folder under Migrate, so the staged path and the ID agree.
const std::string bundleID = "com.example.app";

// A guest with its folders below a temporary root and a share holding one staged app.
struct InstallFixture {
    TempFolder temp;
    fs::path share = temp / "Shared";
    fs::path staging = share / "Migrate" / bundleID;
    fs::path apps = temp / "guest/Applications";
    fs::path prefs = temp / "guest/Library/Preferences";
    fs::path support = temp / "guest/Library/Application Support";
    std::shared_ptr<InstallLocks> locks = std::make_shared<InstallLocks>();

    // Every test starts with Foo.app version v1 staged.
    InstallFixture() { stageApp(staging / "Foo.app", bundleID, "v1"); }

    static void stageApp(const fs::path& bundle, const std::optional<std::string>& id, const std::string& version)
    {
        std::map<std::string, std::string> keys {{"CFBundleExecutable", "Foo"},
                                                 {"CFBundleShortVersionString", version}};
        if (id)
            keys["CFBundleIdentifier"] = *id;
        test::makeApp(bundle, xmlPlist(keys), "Foo", Bytes {'#', '!'});
        // Gives each staged bundle a relative symlink pointing inside it, so installs and tree
        // comparisons involve a link.
        fs::create_symlink("../MacOS/Foo", bundle / "Contents/Resources-link");
    }

    // By default no tool is available. Outside simulation, a preferences import then throws
    // std::system_error, as the defaults test shows.
    AppInstaller installer(bool simulation = true,
                           AppInstaller::ToolRunner tool = AppInstaller::toolUnavailable) const
    {
        return AppInstaller({share.string(), apps.string(), prefs.string(), support.string(), simulation}, locks,
                            std::move(tool));
    }
    InstallRequest request(std::optional<std::string> prefsName = std::nullopt,
                           std::optional<std::string> supportName = std::nullopt) const
    {
        // The request carries no preferences or support folder unless one is named below.
        InstallRequest r {(staging / "Foo.app").string(), bundleID, std::nullopt, std::nullopt};
        if (prefsName)
            r.sharedPrefsPath = (staging / *prefsName).string();
        if (supportName)
            r.sharedSupportPath = (staging / *supportName).string();
        return r;
    }
};

TEST(AppInstaller, InstallsTheAppItsPreferencesAndSupportFolder)
{
    const InstallFixture f;
    const std::string prefsBytes = xmlPlist({{"Colour", "blue"}});
    writeFile(f.staging / (bundleID + ".plist"), prefsBytes);
    writeFile(f.staging / "Foo/data", "support");

    const fs::path installed = f.installer().install(f.request(bundleID + ".plist", "Foo"));
    EXPECT_EQ(installed, f.apps / "Foo.app");
    EXPECT_EQ(snapshotTree(installed), snapshotTree(f.staging / "Foo.app"));
    // The installed preferences form a single file.
    EXPECT_EQ(snapshotTree(f.prefs / (bundleID + ".plist")).size(), 1u);
    EXPECT_EQ(snapshotTree(f.support / "Foo"), snapshotTree(f.staging / "Foo"));
    std::ifstream written(f.prefs / (bundleID + ".plist"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), prefsBytes) << "bytes unchanged";
    // The applications folder holds only the app, with no staging folder left behind.
    EXPECT_EQ(folderNames(f.apps), std::vector<std::string> {"Foo.app"});
}

TEST(AppInstaller, RefusesRequestsItMustNotCarryOut)
{
    const InstallFixture f;
    writeFile(f.temp / "outside/Foo.app/Contents/Info.plist", xmlPlist({{"CFBundleIdentifier", bundleID}}));
    // A link inside the share leads to a bundle outside it. Its path looks like a share path, but
    // the installer refuses it as outside the share.
    fs::create_directory_symlink(f.temp / "outside/Foo.app", f.share / "Migrate/Linked.app");
    f.stageApp(f.share / "Migrate/Caps.APP", bundleID, "1");
    f.stageApp(f.share / "Migrate/NoID.app", std::nullopt, "1");
    f.stageApp(f.share / "Migrate/Other.app", "com.other.app", "1");
    const std::string s = f.share.string();
    const struct {
        std::string path;
        std::string id;
        InstallError expected;
        std::string text;
    } cases[] = {
        {s + "/Migrate/com.example.app/Foo.app", "-g", InstallError::badBundleID("-g"),
         "invalid bundle identifier: -g"},
        {s + "/Migrate/com.example.app/Foo.app", "com..x", InstallError::badBundleID("com..x"), ""},
        {s, bundleID, InstallError::outsideShare(s), "path is outside the shared folder: " + s},
        {s + "/../outside/Foo.app", bundleID, InstallError::outsideShare(s + "/../outside/Foo.app"), ""},
        {s + "/Migrate/Linked.app", bundleID, InstallError::outsideShare(s + "/Migrate/Linked.app"), ""},
        {s + "/Migrate/Caps.APP", bundleID, InstallError::notAnApp(s + "/Migrate/Caps.APP"),
         "not an application bundle: " + s + "/Migrate/Caps.APP"},
        {s + "/Migrate/NoID.app", bundleID, InstallError::bundleIDMismatch(bundleID, std::nullopt),
         "bundle id mismatch: expected com.example.app, found none"},
        {s + "/Migrate/Other.app", bundleID, InstallError::bundleIDMismatch(bundleID, "com.other.app"),
         "bundle id mismatch: expected com.example.app, found com.other.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const InstallRequest request {c.path, c.id, std::nullopt, std::nullopt};
        const auto error = thrown<InstallError>([&] { f.installer().install(request); });
        EXPECT_EQ(error, c.expected);
        // An empty text means only the error value is compared.
        if (!c.text.empty())
            EXPECT_EQ(error.value().description(), c.text);
    }
    // No refusal leaves anything in the applications folder.
    EXPECT_TRUE(folderNames(f.apps).empty()) << "nothing installed";
}

TEST(AppInstaller, ReplacesAnEarlierCopyBesideItNotInTheTemporaryFolder)
{
    const InstallFixture f;
    f.installer().install(f.request());
    // Restages the same path with version v2, so the second install must replace v1.
    fs::remove_all(f.staging / "Foo.app");
    f.stageApp(f.staging / "Foo.app", bundleID, "v2");

    // The temporary folder is unusable: the replacement must not need it.
    const char* previous = std::getenv("TMPDIR");
    // Copied because a later setenv may overwrite the storage getenv's pointer refers to.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", (f.temp / "no-such-folder").c_str(), 1);
    const fs::path installed = f.installer().install(f.request());
    // Restores TMPDIR, or removes it if it was unset before.
    previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

    EXPECT_EQ(snapshotTree(installed), snapshotTree(f.staging / "Foo.app"));
    EXPECT_EQ(folderNames(f.apps), std::vector<std::string> {"Foo.app"}) << "no staging folder stays";
}

TEST(AppInstaller, LeavesAnotherAppOfTheSameNameInPlace)
{
    const InstallFixture f;
    f.stageApp(f.apps / "Foo.app", "com.someone.else", "9");
    const auto before = snapshotTree(f.apps / "Foo.app");
    // A bundle of another ID at the destination is a mismatch, and its files stay exactly as they
    // were.
    EXPECT_EQ(thrown<InstallError>([&] { f.installer().install(f.request()); }),
              InstallError::bundleIDMismatch(bundleID, "com.someone.else"));
    EXPECT_EQ(snapshotTree(f.apps / "Foo.app"), before);
}

TEST(AppInstaller, ImportsOnlyDictionaryPreferences)
{
    const InstallFixture f;
    writeFile(f.staging / "binary.plist", test::binaryPlist({{"Key", "value"}}));
    writeFile(f.staging / "array.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>");
    writeFile(f.staging / "garbage.plist", "not a property list");

    // A binary plist holding a dictionary is accepted.
    EXPECT_NO_THROW(f.installer().install(f.request("binary.plist")));
    for (const char* name : {"array.plist", "garbage.plist"}) {
        SCOPED_TRACE(name);
        const auto error = thrown<InstallError>([&] { f.installer().install(f.request(name)); });
        EXPECT_EQ(error, InstallError::badPreferences(std::string(name) + " is not a dictionary property list"));
        EXPECT_EQ(error.value().description(),
                  "preferences not imported: " + std::string(name) + " is not a dictionary property list");
        // The app is installed before the preferences are checked, and a refused preference does
        // not undo it.
        EXPECT_TRUE(fs::exists(f.apps / "Foo.app")) << "the app stays installed";
    }
    fs::create_directory_symlink(f.temp.path(), f.staging / "escape");
    // A preferences path that leaves the share through a symlink is refused with the path as
    // given.
    EXPECT_EQ(thrown<InstallError>([&] { f.installer().install(f.request("escape/x.plist")); }),
              InstallError::outsideShare((f.staging / "escape/x.plist").string()));
}

// A dictionary too large to be read as a property list is told apart from one that is no dictionary.
TEST(AppInstaller, RefusesPreferencesOverSixteenMebibytesWithTheirOwnText)
{
    const InstallFixture f;
    // 16u << 20 is 16,777,216 bytes of 'x'. With the markup around it, the file is over 16 MiB.
    const std::string big = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Big</key><string>" +
                            std::string(16u << 20, 'x') + "</string></dict></plist>";
    writeFile(f.staging / "big.plist", big);
    const auto error = thrown<InstallError>([&] { f.installer().install(f.request("big.plist")); });
    EXPECT_EQ(error, InstallError::badPreferences("big.plist is larger than 16 MiB"));
    EXPECT_TRUE(fs::exists(f.apps / "Foo.app")) << "the app stays installed";
}

// Staging folders of installs that were killed half-way go when the agent starts; what is not this user's
// own staging folder stays.
TEST(AppInstaller, RemovesItsOwnLeftoverStagingFolders)
{
    const InstallFixture f;
    f.stageApp(f.apps / ".amb-install-1111/Foo.app", bundleID, "v1");
    fs::create_directories(f.apps / ".amb-install-2222");
    f.stageApp(f.apps / "Foo.app", bundleID, "v1");
    writeFile(f.apps / ".amb-install-file", "not a folder");
    fs::create_directories(f.temp / "elsewhere/keep");
    fs::create_directory_symlink(f.temp / "elsewhere", f.apps / ".amb-install-link");
    // Removes the .amb-install folders, the one holding an app and the empty one. It keeps a file
    // and a symlink with that prefix, and the symlink is not followed, so elsewhere/keep survives.
    AppInstaller::removeLeftovers(f.apps);
    EXPECT_EQ(folderNames(f.apps), (std::vector<std::string> {".amb-install-file", ".amb-install-link", "Foo.app"}));
    EXPECT_TRUE(fs::exists(f.temp / "elsewhere/keep"));
    // A missing folder must not throw.
    AppInstaller::removeLeftovers(f.temp / "no-such-folder");
}

TEST(AppInstaller, HandsPreferencesToTheImportToolInTheVirtualMac)
{
    const InstallFixture f;
    writeFile(f.staging / (bundleID + ".plist"), xmlPlist({{"K", "v"}}));
    const std::string prefsPath = (f.staging / (bundleID + ".plist")).string();

    std::vector<std::string> seen;
    int status = 0;
    const auto tool = [&](const std::string& program, const std::vector<std::string>& arguments) {
        seen = arguments;
        seen.insert(seen.begin(), program);
        return status;
    };
    f.installer(false, tool).install(f.request(bundleID + ".plist"));
    // Outside simulation the preferences go to /usr/bin/defaults import. "--" comes before the
    // bundle ID, and the staged prefs path is passed unchanged.
    EXPECT_EQ(seen, (std::vector<std::string> {"/usr/bin/defaults", "import", "--", bundleID, prefsPath}));
    EXPECT_FALSE(fs::exists(f.prefs)) << "nothing written by hand";

    status = 3;
    // A non-zero exit status becomes badPreferences naming that status.
    EXPECT_EQ(thrown<InstallError>([&] { f.installer(false, tool).install(f.request(bundleID + ".plist")); }),
              InstallError::badPreferences("defaults import exited 3"));

    // This platform has no such tool: the install says so.
    try {
        f.installer(false).install(f.request(bundleID + ".plist"));
        ADD_FAILURE() << "imported without a tool";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot run /usr/bin/defaults on this platform"), std::string::npos);
    }
}

TEST(AppInstaller, KeepsTheGuestsOwnSupportFolder)
{
    const InstallFixture f;
    writeFile(f.staging / "Foo/data", "from the host");
    writeFile(f.support / "Foo/data", "the guest's own");
    const auto before = snapshotTree(f.support / "Foo");
    // An existing support folder of the same name is left as the guest had it, and the install
    // still succeeds.
    EXPECT_NO_THROW(f.installer().install(f.request(std::nullopt, "Foo")));
    EXPECT_EQ(snapshotTree(f.support / "Foo"), before);

}

TEST(AppInstaller, SerialisesInstallsOfOneApp)
{
    const InstallFixture f;
    f.stageApp(f.share / "Migrate/com.other.app/Other.app", "com.other.app", "1");
    // The hold sits in an optional so the test can release it at a chosen point with reset.
    std::optional<InstallLocks::Hold> running;
    running.emplace(*f.locks, bundleID);

    std::atomic<bool> secondDone = false;
    std::thread second([&] {
        f.installer().install(f.request());
        secondDone = true;
    });
    // Stops once the second install is counted as waiting or has finished. The check below fails
    // in the second case.
    while (f.locks->waiting(bundleID) == 0 && !secondDone)
        std::this_thread::yield();
    EXPECT_FALSE(secondDone) << "the second install waits for the first";
    EXPECT_FALSE(fs::exists(f.apps / "Foo.app"));

    // Another app does not wait.
    f.installer().install({(f.share / "Migrate/com.other.app/Other.app").string(), "com.other.app", std::nullopt,
                           std::nullopt});
    EXPECT_TRUE(fs::exists(f.apps / "Other.app"));

    // Releasing the hold lets the waiting install finish, which join then waits for.
    running.reset();
    second.join();
    EXPECT_TRUE(fs::exists(f.apps / "Foo.app"));
}

} // namespace
} // namespace amb
