/*
 * Tests the rules for sharing host folders with the guest: which paths are refused and for what
 * reason, how chosen folders become named entries, how paths map between the host and the guest
 * mount, the JSON form of an entry and a rejection's text. Most tests pass a fixed home and a fake
 * existence test, so the results do not depend on the machine running them. One test instead
 * leaves out the existence test and uses real folders, a symlink and a file in a temporary folder.
 */
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Migration/SharedFolders.h"
#include "Support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace amb {
namespace {

namespace fs = std::filesystem;
using SharedFolders::Rejection;

// Paths below /Users and /Volumes do not exist here, so resolving leaves them as written; the fake
// existence test says which of them are folders.
const SharedFolders::FolderTest anyFolder = [](const std::string&) { return true; };
// A fixed home, so the home-relative rules are checked against a known path and no real account is
// read.
const fs::path home = "/Users/ann";

TEST(SharedFolders, DefaultPaths)
{
    // Three folders, in this order, each joined onto the given home.
    EXPECT_EQ(SharedFolders::defaultPaths(home),
              (std::vector<std::string> {"/Users/ann/Documents", "/Users/ann/Desktop", "/Users/ann/Downloads"}));
}

TEST(SharedFolders, Rejections)
{
    // A case pairs a path with its expected rejection, and nullopt means the path may be shared.
    // In this table only "/Users/ann/Projects" and "/Volumes/External/Photos" pass. A volume root,
    // another user's home, /Users/Shared and backup bundles under /Volumes are refused as system,
    // and a hidden name is refused at any depth.
    const struct {
        std::string path;
        std::optional<Rejection> expected;
    } cases[] = {
        {"relative/folder", Rejection::notAFolder},
        {"/Users/ann", Rejection::homeFolder},
        {"/Users/ann/Library", Rejection::library},
        {"/Users/ann/Library/Mobile Documents", Rejection::library},
        {"/Users/ann/Applications", Rejection::system},
        {"/Users/ann/.ssh", Rejection::hidden},
        {"/Users/ann/Projects/.cache", Rejection::hidden},
        {"/Users/ann/Projects", std::nullopt},
        {"/", Rejection::system},
        {"/Users", Rejection::system},
        {"/Volumes", Rejection::system},
        {"/Applications/Utilities", Rejection::system},
        {"/private/tmp", Rejection::system},
        {"/usr/local", Rejection::system},
        {"/etc", Rejection::system},
        {"/home", Rejection::system},
        {"/home/bob/Music", Rejection::system},
        {"/Volumes/External", Rejection::system},
        {"/Volumes/External/Photos", std::nullopt},
        {"/Users/bob", Rejection::system},
        {"/Users/Shared/Music", Rejection::system},
        {"/Volumes/Backup/Backups.backupdb/x", Rejection::system},
        {"/Volumes/T/x.sparsebundle", Rejection::system},
        {"/Volumes/T/Mac.backup", Rejection::system},
        {"/Volumes/External/.hidden", Rejection::hidden},
    };
    // The data-folder list is empty here, so the ambrel-data rule cannot fire in this loop;
    // streaming the path names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(SharedFolders::rejection(c.path, home, {}, anyFolder), c.expected) << c.path;

    // The data folder itself, a folder inside it and a folder holding it.
    for (std::string path : {"/Volumes/D/Ambrel-dev", "/Volumes/D/Ambrel-dev/VMs", "/Volumes/D"})
        EXPECT_EQ(SharedFolders::rejection(path, home, {"/Volumes/D/Ambrel-dev"}, anyFolder), Rejection::ambrelData)
            << path;

    // The data folder rule comes before the home rules.
    EXPECT_EQ(SharedFolders::rejection("/Users/ann", home, {"/Users/ann/.local/share/Ambrel-dev"}, anyFolder),
              Rejection::ambrelData);
}

// Without the existence-test argument, rejection checks the real filesystem.
TEST(SharedFolders, ExistenceTestFollowsLinks)
{
    test::TempFolder temp;
    fs::create_directories(temp / "home" / "Projects");
    fs::create_directory_symlink(temp / "home" / "Projects", temp / "home" / "Link");
    std::ofstream(temp / "home" / "file.txt") << "x";
    const fs::path h = temp / "home";
    // A path that does not exist and a plain file both count as not a folder.
    EXPECT_EQ(SharedFolders::rejection((h / "missing").string(), h, {}), Rejection::notAFolder);
    EXPECT_EQ(SharedFolders::rejection((h / "file.txt").string(), h, {}), Rejection::notAFolder);
    // A symlink to a folder is accepted, so the default check follows links rather than judging
    // the link itself.
    EXPECT_EQ(SharedFolders::rejection((h / "Link").string(), h, {}), std::nullopt);
}

TEST(SharedFolders, EntriesMergeNestedFoldersAndMakeNamesUnique)
{
    // The own share lies under Library. It still comes first in every expected list, while the
    // last case shows a chosen Library folder being dropped.
    const fs::path share = "/Users/ann/Library/Application Support/Ambrel-dev/sim-guest/Shared";
    const SharedFolder own {"Ambrel", share.string()};
    // A case gives the chosen folders, custom names keyed by host path, and the expected entries.
    const struct {
        std::vector<std::string> folders;
        std::map<std::string, std::string> names;
        std::vector<SharedFolder> expected;
    } cases[] = {
        {{"/Users/ann/Documents/Work", "/Users/ann/Documents"}, {}, {own, {"Documents", "/Users/ann/Documents"}}},
        {{"/Users/ann/Documents", "/Users/ann/Documents/Work"}, {}, {own, {"Documents", "/Users/ann/Documents"}}},
        {{"/Users/ann/Documents", "/Users/ann/Documents"}, {}, {own, {"Documents", "/Users/ann/Documents"}}},
        {{"/Volumes/A/Photos", "/Volumes/B/photos", "/Volumes/C/Photos"},
         {},
         {own, {"Photos", "/Volumes/A/Photos"}, {"photos 2", "/Volumes/B/photos"}, {"Photos 3", "/Volumes/C/Photos"}}},
        {{"/Volumes/A/Ambrel"}, {}, {own, {"Ambrel 2", "/Volumes/A/Ambrel"}}},
        {{"/Volumes/A/ .x"}, {}, {own, {"Folder", "/Volumes/A/ .x"}}},
        {{"/Users/ann/Music", "/Users/ann/Movies"},
         {{"/Users/ann/Movies", "Music"}},
         {own, {"Music 2", "/Users/ann/Music"}, {"Music", "/Users/ann/Movies"}}},
        {{"/Users/ann/Library", "/Users/ann/Desktop"}, {}, {own, {"Desktop", "/Users/ann/Desktop"}}},
    };
    // A nested folder merges into its parent in either order, and duplicates collapse. Clashing
    // names get " 2", " 3" ignoring case but keeping each folder's own spelling ("photos 2"). A
    // folder named like the own entry becomes "Ambrel 2", and an unusable name falls back to
    // "Folder". A custom name keeps precedence, so the real Music folder becomes "Music 2".
    for (const auto& c : cases)
        EXPECT_EQ(SharedFolders::entries(c.folders, share, c.names, {}, home, anyFolder), c.expected)
            << c.folders.front();
}

TEST(SharedFolders, GuestAndHostPaths)
{
    const std::vector<SharedFolder> list {{"Ambrel", "/S"}, {"Docs", "/Users/ann/Documents"}};
    // A guest path is the fixed mount "/Volumes/My Shared Files", then the entry's name, then the
    // rest of the host path.
    EXPECT_EQ(SharedFolders::guestPath("/Users/ann/Documents/a/b.txt", list),
              "/Volumes/My Shared Files/Docs/a/b.txt");
    EXPECT_EQ(SharedFolders::guestPath("/Users/ann/Documents", list), "/Volumes/My Shared Files/Docs");
    // "Documents2" is not inside "Documents", so the prefix only matches at a path component
    // boundary.
    EXPECT_EQ(SharedFolders::guestPath("/Users/ann/Documents2/x", list), std::nullopt);

    const struct {
        std::string guest;
        std::optional<fs::path> host;
    } cases[] = {
        {"/Volumes/My Shared Files/Docs/a/b.txt", fs::path("/Users/ann/Documents/a/b.txt")},
        {"/Volumes/My Shared Files/Docs", fs::path("/Users/ann/Documents")},
        {"/Volumes/My Shared Files/Docs/../../etc", std::nullopt},
        {"/Volumes/Other/Docs/x", std::nullopt},
        {"/Volumes/My Shared Files/docs/x", std::nullopt},
        {"/Volumes/My Shared Files", std::nullopt},
    };
    // There is no host path for a ".." that climbs out of the entry, for another mount, for a name
    // differing only in case, or for the mount root, which names no entry.
    for (const auto& c : cases)
        EXPECT_EQ(SharedFolders::hostURL(c.guest, list), c.host) << c.guest;

    // folder returns the entry whose host path contains the path. "/Sx" is not inside "/S", an
    // empty list yields nothing, and a "/" entry contains every absolute path.
    EXPECT_EQ(SharedFolders::folder("/S/x", list), list[0]);
    EXPECT_EQ(SharedFolders::folder("/Sx", list), std::nullopt);
    EXPECT_EQ(SharedFolders::folder("/x", {}), std::nullopt);
    EXPECT_EQ(SharedFolders::folder("/anything", {{"Root", "/"}}), (SharedFolder {"Root", "/"}));
}

TEST(SharedFolders, JsonIsStrict)
{
    const SharedFolder folder {"Docs", "/Users/ann/Documents"};
    const nlohmann::json json = folder;
    // nlohmann::json keeps object keys sorted by default, which puts hostPath before name in the
    // dump.
    EXPECT_EQ(json.dump(), R"({"hostPath":"/Users/ann/Documents","name":"Docs"})");
    EXPECT_EQ(json.get<SharedFolder>(), folder);
    // A missing key or a value of the wrong type throws instead of being filled with a default.
    EXPECT_THROW(nlohmann::json::parse(R"({"name":"Docs"})").get<SharedFolder>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"name":1,"hostPath":"/"})").get<SharedFolder>(),
                 nlohmann::json::exception);
}

TEST(SharedFolders, RejectionTexts)
{
    // The comparison is byte-exact, so the typographic apostrophe in the text matters.
    EXPECT_EQ(SharedFolders::text(Rejection::hidden), "Hidden folders can’t be shared with the virtual Mac.");
}

} // namespace
} // namespace amb
