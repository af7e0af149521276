/*
 * Tests ShareIO, which moves prepared items from a private work folder into a shared folder tree
 * and removes them again. It opens every folder below the root without following links. Work
 * folders live in a hidden sibling folder of the shared root and are created with mode 0700.
 * moveIn creates the target folders on the way and refuses to replace any existing entry. remove
 * deletes the named item without following its links and leaves no trash behind. Failures are
 * ShareIO::Failure values holding a name and an errno, caught with thrown<> from the test support.
 */
#include "AmbCore/Migration/ShareIO.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/Thrown.h"
#include "Support/TreeSnapshot.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace amb {

namespace ShareIO {
// gtest finds this printer by argument-dependent lookup, which is why it sits in the ShareIO
// namespace; it makes failed comparisons print the description.
void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.description();
}
} // namespace ShareIO

namespace {

namespace fs = std::filesystem;
using test::folderNames;
using test::snapshotTree;
using test::TempFolder;
using test::thrown;
using test::writeFile;

// On this system a link opened as a folder without following it reports ENOTDIR.
constexpr int refusedLink = ENOTDIR;

// lstat reports a link's own mode, and masking with 07777 keeps only the permission and special
// bits.
unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ShareIO, HostFolderIsTheRootsHiddenSibling)
{
    // The trailing slash is ignored, and the sibling is taken beside the last real component.
    EXPECT_EQ(ShareIO::hostFolder("/data/Shared"), fs::path("/data/.ambrel-host"));
    EXPECT_EQ(ShareIO::hostFolder("/data/Shared/"), fs::path("/data/.ambrel-host"));
    // hostFolder only computes a path and creates nothing.
    EXPECT_FALSE(fs::exists("/data/.ambrel-host"));
}

TEST(ShareIO, WorkFoldersArePrivateAndUnique)
{
    const TempFolder temp;
    const fs::path root = temp / "Shared";
    // makeWorkFolder creates the host folder even though the shared root does not exist yet.
    const fs::path first = ShareIO::makeWorkFolder(root);
    const fs::path second = ShareIO::makeWorkFolder(root);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), temp / ".ambrel-host");
    // The name is "work-" followed by an uppercase version-4 UUID, with 4 leading the third group
    // and 8, 9, A or B leading the fourth.
    const std::regex workName("work-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first.filename().string(), workName))
        << first;
    EXPECT_EQ(modeOf(temp / ".ambrel-host"), 0700u);
    EXPECT_EQ(modeOf(first), 0700u);
    EXPECT_FALSE(fs::exists(root)) << "the share itself is not touched";
}

TEST(ShareIO, OpensFoldersWithoutFollowingLinks)
{
    const TempFolder temp;
    const fs::path real = temp / "real";
    fs::create_directories(real / "Migrate");
    fs::create_directories(temp / "elsewhere");
    fs::create_directory_symlink(real, temp / "root-link");

    // The root itself is the host's own folder and may be reached through a link.
    const UniqueFd rootFd = ShareIO::openDirectory({}, temp / "root-link", false);
    struct stat opened {}, expected {};
    ASSERT_EQ(::fstat(rootFd.get(), &opened), 0);
    ASSERT_EQ(::stat(real.c_str(), &expected), 0);
    EXPECT_EQ(opened.st_ino, expected.st_ino);

    const fs::path root = temp / "root";
    fs::create_directories(root);
    fs::create_directory_symlink(temp / "elsewhere", root / "Migrate");
    writeFile(root / "file", "f");
    // A link named Migrate is refused even when create is true. A file gives ENOTDIR, and a
    // missing folder without create gives ENOENT. A hidden name, a name with a slash, an empty
    // name and ".." are refused with EINVAL. "ok" is created before ".." is refused, as the
    // listing below shows.
    const struct {
        std::vector<std::string> components;
        bool create;
        ShareIO::Failure expected;
    } cases[] = {
        {{"Migrate"}, false, ShareIO::Failure::open("Migrate", refusedLink)},
        {{"Migrate", "x"}, true, ShareIO::Failure::open("Migrate", refusedLink)},
        {{"file"}, false, ShareIO::Failure::open("file", ENOTDIR)},
        {{"missing"}, false, ShareIO::Failure::open("missing", ENOENT)},
        {{".hidden"}, true, ShareIO::Failure::open(".hidden", EINVAL)},
        {{"a/b"}, true, ShareIO::Failure::open("a/b", EINVAL)},
        {{""}, true, ShareIO::Failure::open("", EINVAL)},
        {{"ok", ".."}, true, ShareIO::Failure::open("..", EINVAL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.description());
        EXPECT_EQ(thrown<ShareIO::Failure>([&] { ShareIO::openDirectory(c.components, root, c.create); }), c.expected);
    }
    // The create case through the link must not have made x in the folder it points to.
    EXPECT_TRUE(folderNames(temp / "elsewhere").empty()) << "nothing created through the link";
    EXPECT_EQ(folderNames(root), (std::vector<std::string> {"Migrate", "file", "ok"}));
    EXPECT_EQ(ShareIO::Failure::open("Migrate", 20).description(),
              "cannot open Migrate in the shared folder (errno 20)");
    // A missing root is reported under its last component name.
    EXPECT_EQ(thrown<ShareIO::Failure>([&] { ShareIO::openDirectory({}, temp / "no-root", false); }),
              ShareIO::Failure::open("no-root", ENOENT));
}

TEST(ShareIO, MovesInCreatingTheFoldersOnTheWay)
{
    const TempFolder temp;
    const fs::path root = temp / "data/Shared";
    const fs::path work = ShareIO::makeWorkFolder(root);
    writeFile(work / "com.example.app/Foo.app/Contents/Info.plist", "p");
    const auto staged = snapshotTree(work / "com.example.app");

    // The umask is fixed so that the new Migrate folder gets 0777 & ~022 = 0755; it is restored
    // right after the call.
    const mode_t previousMask = ::umask(022);
    ShareIO::moveIn(work / "com.example.app", {"Migrate"}, root);
    ::umask(previousMask);
    // The tree arrives unchanged and the work folder is left empty, so the item was moved, not
    // copied.
    EXPECT_EQ(snapshotTree(root / "Migrate/com.example.app"), staged);
    EXPECT_EQ(modeOf(root / "Migrate"), 0755u);
    EXPECT_TRUE(folderNames(work).empty());
}

TEST(ShareIO, NeverMovesOntoAnExistingItem)
{
    // Each kind of entry is planted at the target, and every one must fail with EEXIST, leaving
    // both sides untouched.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"file", [](const fs::path& at) { writeFile(at, "guest"); }},
        {"folder", [](const fs::path& at) { writeFile(at / "inside", "guest"); }},
        {"link", [](const fs::path& at) { fs::create_symlink("/nowhere", at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        const fs::path root = temp / "Shared";
        const fs::path work = ShareIO::makeWorkFolder(root);
        writeFile(work / "com.example.app/x", "host");
        fs::create_directories(root / "Migrate");
        c.plant(root / "Migrate/com.example.app");
        const auto planted = snapshotTree(root / "Migrate/com.example.app");
        const auto item = snapshotTree(work / "com.example.app");

        const auto failure
            = thrown<ShareIO::Failure>([&] { ShareIO::moveIn(work / "com.example.app", {"Migrate"}, root); });
        EXPECT_EQ(failure, ShareIO::Failure::rename("com.example.app", EEXIST));
        // The description prints the raw errno number after the item name.
        EXPECT_EQ(failure.value().description(), "cannot move com.example.app (errno 17)");
        EXPECT_EQ(snapshotTree(root / "Migrate/com.example.app"), planted);
        EXPECT_EQ(snapshotTree(work / "com.example.app"), item);
    }
}

TEST(ShareIO, DoesNotMoveThroughALinkedFolder)
{
    const TempFolder temp;
    const fs::path root = temp / "Shared";
    fs::create_directories(root);
    fs::create_directories(temp / "outside");
    fs::create_directory_symlink(temp / "outside", root / "Migrate");
    const fs::path work = ShareIO::makeWorkFolder(root);
    writeFile(work / "com.example.app/x", "host");

    // The linked Migrate folder is refused before anything moves, so the item stays in the work
    // folder.
    EXPECT_EQ(thrown<ShareIO::Failure>([&] { ShareIO::moveIn(work / "com.example.app", {"Migrate"}, root); }),
              ShareIO::Failure::open("Migrate", refusedLink));
    EXPECT_TRUE(folderNames(temp / "outside").empty());
    EXPECT_TRUE(fs::exists(work / "com.example.app/x"));
}

TEST(ShareIO, RemovesWhateverTheItemIs)
{
    // The last case holds links leading out and a 0555 folder that cannot be written into; removal
    // must still clear it all while leaving the outside tree as it was.
    const struct {
        const char* name;
        std::function<void(const fs::path& item, const fs::path& outside)> plant;
    } cases[] = {
        {"file", [](const fs::path& at, const fs::path&) { writeFile(at, "f"); }},
        {"link to a folder outside", [](const fs::path& at, const fs::path& outside) {
             fs::create_directory_symlink(outside, at);
         }},
        {"tree with links out and a closed folder",
         [](const fs::path& at, const fs::path& outside) {
             writeFile(at / "Foo.app/Contents/Info.plist", "p");
             fs::create_directory_symlink(outside, at / "Foo.app/Contents/out");
             fs::create_symlink(outside / "keep", at / "file-out");
             writeFile(at / "sealed/inside", "i");
             fs::permissions(at / "sealed", fs::perms(0555));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        const fs::path root = temp / "Shared";
        const fs::path outside = temp / "outside";
        writeFile(outside / "keep", "precious");
        fs::create_directories(root / "Migrate");
        c.plant(root / "Migrate/com.example.app", outside);
        const auto kept = snapshotTree(outside);

        // remove takes the item name, the components of its parent folder and the shared root.
        ShareIO::remove("com.example.app", {"Migrate"}, root);
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Migrate/com.example.app")));
        EXPECT_EQ(snapshotTree(outside), kept) << "links are deleted, never followed";
        // Any trash folder made inside the host folder during removal must be gone afterwards.
        EXPECT_TRUE(folderNames(temp / ".ambrel-host").empty()) << "the trash folder is gone";
    }
}

TEST(ShareIO, RemovingNothingLeavesNoTrace)
{
    const TempFolder temp;
    const fs::path root = temp / "Shared";
    // With no Migrate folder the call returns without creating the host folder.
    ShareIO::remove("com.example.app", {"Migrate"}, root);
    EXPECT_FALSE(fs::exists(temp / ".ambrel-host")) << "no Migrate folder: nothing made in the host folder";

    fs::create_directories(root / "Migrate");
    // With an empty Migrate folder the host folder may be made, but it must be left empty.
    ShareIO::remove("com.example.app", {"Migrate"}, root);
    EXPECT_TRUE(folderNames(temp / ".ambrel-host").empty()) << "no trash folder left";

    // Names that are not a single plain component are refused with EINVAL, including the host
    // folder's own name.
    for (const char* name : {"../x", ".ambrel-host", "", "a/b"})
        EXPECT_EQ(thrown<ShareIO::Failure>([&] { ShareIO::remove(name, {"Migrate"}, root); }),
                  ShareIO::Failure::open(name, EINVAL));
}

TEST(ShareIO, RemovesNothingBehindALinkedFolder)
{
    const TempFolder temp;
    const fs::path root = temp / "Shared";
    fs::create_directories(root);
    writeFile(temp / "outside/com.example.app/keep", "precious");
    fs::create_directory_symlink(temp / "outside", root / "Migrate");
    // When Migrate is a link the call returns without error, and the item behind the link
    // survives.
    ShareIO::remove("com.example.app", {"Migrate"}, root);
    EXPECT_TRUE(fs::exists(temp / "outside/com.example.app/keep"));
}

} // namespace
} // namespace amb
