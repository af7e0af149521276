/*
 * Tests a recursive tree copy that must reproduce its source exactly, comparing tree snapshots
 * taken before and after. The source may hold links, special modes, extended attributes, access
 * lists, empty folders, unusual names and large files. The failure cases check that a thrown
 * Failure names the path, the failing step and the errno. They also check that nothing is left at
 * the destination: an existing item is refused, a fifo or socket aborts the copy, and a child
 * killed mid-copy leaves either no destination or a complete one. Helpers build fifos, sockets,
 * long link targets and a binary access list.
 */
#include "AmbCore/Migration/TreeCopy.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TreeSnapshot.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace amb {

namespace TreeCopy {
// Defined in the Failure's own namespace so GoogleTest finds it by argument-dependent lookup and
// prints a mismatched failure by its description.
void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.description();
}
} // namespace TreeCopy

namespace {

namespace fs = std::filesystem;
using test::setAttribute;
using test::folderNames;
using test::snapshotTree;
using test::TempFolder;
using test::writeFile;

void makeFolder(const fs::path& folder, fs::perms mode)
{
    fs::create_directories(folder);
    // The mode is set after creation because create_directories applies the process umask, and
    // only the last folder of the path gets it.
    fs::permissions(folder, mode);
}

void makeFifo(const fs::path& path)
{
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failure.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

void makeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path plus its terminating null must fit in sun_path, so the strcpy below stays inside
    // the buffer.
    ASSERT_LT(path.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, path.c_str());
    // Binding creates the socket file, and that file stays after the descriptor is closed, so it
    // remains as the special entry the copy must reject.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// A link target of exactly `length` bytes made of long components.
std::string longTarget(size_t length)
{
    // Components hold at most 200 bytes, under the usual 255-byte name limit, and are joined by
    // slashes. For 4000 this gives 19 components of 200 bytes, a last one of 181 and 19 slashes.
    // For 4095 it gives one byte under the 4096-byte PATH_MAX, which counts the null.
    std::string target;
    while (target.size() < length) {
        target += std::string(std::min<size_t>(200, length - target.size()), 'd');
        if (target.size() < length)
            target += '/';
    }
    return target;
}

// An access-control list in the kernel's attribute form, granting user 1234 read access besides the owner,
// group and others.
std::string readableByUser1234()
{
    std::string acl;
    // Appends the low `bytes` bytes of value in little-endian order.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(2, 4); // version
    // After the 4-byte version, each entry is written as a 2-byte tag, a 2-byte permission and a
    // 4-byte id, eight bytes per entry.
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 1234}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return acl;
}

TEST(TreeCopy, CopiesTreesExactly)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> build;
    } trees[] = {
        {"links relative, absolute and dangling",
         [](const fs::path& s) {
             fs::create_directories(s / "x");
             writeFile(s / "x/target", "t");
             fs::create_symlink("../x/target", s / "x/../relative");
             fs::create_symlink("/etc/hostname", s / "absolute");
             fs::create_symlink("nowhere/at/all", s / "dangling");
             fs::create_directory_symlink("x", s / "folder-link");
         }},
        {"a 4,000-byte link target",
         [](const fs::path& s) {
             fs::create_directories(s);
             fs::create_symlink(longTarget(4000), s / "long");
             fs::create_symlink(longTarget(4095), s / "longest");
         }},
        {"modes 0700, 0755, 0555, setgid and setuid",
         [](const fs::path& s) {
             makeFolder(s / "private", fs::perms(0700));
             writeFile(s / "private/run", "#!/bin/sh\n");
             fs::permissions(s / "private/run", fs::perms(0755));
             writeFile(s / "sealed/inside", "i");
             // The folder loses its write bits only after its file exists, so the copy must
             // reproduce both the content and the 0555 mode.
             fs::permissions(s / "sealed", fs::perms(0555));
             makeFolder(s / "shared", fs::perms(02775));
             writeFile(s / "setuid", "u");
             fs::permissions(s / "setuid", fs::perms(04755));
             // The source root itself gets 0750, so the copy must carry the top folder's mode as
             // well.
             fs::permissions(s, fs::perms(0750));
         }},
        {"extended attributes on files and folders",
         [](const fs::path& s) {
             writeFile(s / "f", "data");
             setAttribute(s / "f", "user.origin", "somewhere");
             setAttribute(s / "f", "user.binary", std::string("\0\1\2\xff", 4));
             fs::create_directories(s / "d");
             setAttribute(s / "d", "user.tag", "blue");
             setAttribute(s, "user.root", "top");
             writeFile(s / "shared-with-one", "acl");
             // Access lists live in system attributes, so the copy must carry those as well as the
             // user ones, on files and as a folder default.
             setAttribute(s / "shared-with-one", "system.posix_acl_access", readableByUser1234());
             setAttribute(s / "d", "system.posix_acl_default", readableByUser1234());
         }},
        {"empty folders",
         [](const fs::path& s) {
             fs::create_directories(s / "a/b/c");
             fs::create_directories(s / "empty");
         }},
        {"names with spaces, non-ASCII and hidden",
         [](const fs::path& s) {
             writeFile(s / "with space/Zürich ✓.txt", "z");
             writeFile(s / ".hidden", "h");
             writeFile(s / "日本語", std::string(100000, 'x'));
         }},
        {"an empty file and a large one",
         [](const fs::path& s) {
             writeFile(s / "empty", "");
             std::string big(3 << 20, '\0');
             for (size_t i = 0; i < big.size(); ++i)
                 big[i] = static_cast<char>(i * 7);
             writeFile(s / "big", big);
         }},
        {"a single file", [](const fs::path& s) { writeFile(s, "alone"); }},
        {"a single dangling link", [](const fs::path& s) { fs::create_symlink("../missing", s); }},
    };
    for (const auto& tree : trees) {
        SCOPED_TRACE(tree.name);
        const TempFolder temp;
        const fs::path source = temp / "Source.app";
        tree.build(source);
        // Snapshots of the copy and of the source again must both equal this one: the copy
        // matches, and the source was not changed. The listing then shows nothing else was left
        // beside the copy.
        const auto before = snapshotTree(source);
        TreeCopy::copy(source, temp / "Copy.app");
        EXPECT_EQ(snapshotTree(temp / "Copy.app"), before);
        EXPECT_EQ(snapshotTree(source), before);
        EXPECT_EQ(folderNames(temp.path()), (std::vector<std::string> {"Copy.app", "Source.app"}))
            << "nothing else beside the copy";
    }
}

TEST(TreeCopy, HardLinksBecomeSeparateFiles)
{
    const TempFolder temp;
    writeFile(temp / "s/one", "same");
    fs::create_hard_link(temp / "s/one", temp / "s/two");
    TreeCopy::copy(temp / "s", temp / "d");
    // Each copied name gets its own file, so both link counts are 1 rather than 2.
    EXPECT_EQ(fs::hard_link_count(temp / "d/one"), 1u);
    EXPECT_EQ(fs::hard_link_count(temp / "d/two"), 1u);
}

TEST(TreeCopy, LinkTargetsThatAreNotUtf8AreRepaired)
{
    const TempFolder temp;
    fs::create_directories(temp / "s");
    fs::create_symlink("bad\xff" "name", temp / "s/link");
    TreeCopy::copy(temp / "s", temp / "d");
    // Only the invalid byte in the target is replaced with the sequence the test expects, and the
    // text around it is kept.
    EXPECT_EQ(fs::read_symlink(temp / "d/link").string(), "bad\xEF\xBF\xBDname");
}

TEST(TreeCopy, RefusesAnExistingDestination)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"file", [](const fs::path& d) { writeFile(d, "keep"); }},
        {"folder", [](const fs::path& d) { writeFile(d / "keep", "keep"); }},
        {"dangling link", [](const fs::path& d) { fs::create_symlink("nowhere", d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        writeFile(temp / "s/f", "new");
        c.plant(temp / "d");
        // Both trees are snapshotted so the checks after the refusal can prove neither was
        // changed.
        const auto source = snapshotTree(temp / "s");
        const auto destination = snapshotTree(temp / "d");
        const std::string d = (temp / "d").string();
        try {
            TreeCopy::copy(temp / "s", temp / "d");
            ADD_FAILURE() << "copied onto an existing item";
        } catch (const TreeCopy::Failure& failure) {
            // The failure names the destination path, the create step and EEXIST; its description
            // appends the errno text and number.
            EXPECT_EQ(failure, TreeCopy::Failure(d, "create", EEXIST));
            EXPECT_EQ(failure.description(), "create " + d + ": File exists (17)");
        }
        EXPECT_EQ(snapshotTree(temp / "s"), source);
        EXPECT_EQ(snapshotTree(temp / "d"), destination);
    }
}

TEST(TreeCopy, FailsOnWhatIsNeitherFileFolderNorLinkAndLeavesNothing)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> build;
        std::string reported; // relative to the source
    } cases[] = {
        {"fifo deep inside",
         [](const fs::path& s) {
             writeFile(s / "Contents/Info.plist", "p");
             fs::create_directories(s / "Contents/MacOS");
             makeFifo(s / "Contents/MacOS/pipe");
             writeFile(s / "Contents/Resources/late", "l");
         },
         "Contents/MacOS/pipe"},
        {"socket", [](const fs::path& s) {
             fs::create_directories(s / "sub");
             makeSocket(s / "sub/sock");
         }, "sub/sock"},
        {"the first of two by name",
         [](const fs::path& s) {
             fs::create_directories(s);
             makeFifo(s / "b-pipe");
             // b-pipe is made first, so a report of a-pipe shows that entries are taken in name
             // order, not creation order.
             makeFifo(s / "a-pipe");
         },
         "a-pipe"},
        {"the source itself", [](const fs::path& s) { makeFifo(s); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        const fs::path source = temp / "s";
        c.build(source);
        // An empty relative path means the source itself is the entry reported.
        const std::string reported = c.reported.empty() ? source.string() : (source / c.reported).string();
        // The destination sits in a folder of its own, so an empty listing afterwards proves
        // nothing was left there.
        fs::create_directories(temp / "out");
        try {
            TreeCopy::copy(source, temp / "out/d");
            ADD_FAILURE() << "copied";
        } catch (const TreeCopy::Failure& failure) {
            EXPECT_EQ(failure, TreeCopy::Failure(reported, "copy (not a file, folder or link)", EINVAL));
            EXPECT_EQ(failure.description(),
                      "copy (not a file, folder or link) " + reported + ": Invalid argument (22)");
        }
        EXPECT_TRUE(folderNames(temp / "out").empty()) << "no partial destination";
    }
}

TEST(TreeCopy, ReportsTheCallThatFailed)
{
    const TempFolder temp;
    const std::string missing = (temp / "missing").string();
    try {
        TreeCopy::copy(missing, temp / "d");
        ADD_FAILURE() << "copied";
    } catch (const TreeCopy::Failure& failure) {
        // A missing source fails at the first lstat with ENOENT, and no destination appears.
        EXPECT_EQ(failure, TreeCopy::Failure(missing, "lstat", ENOENT));
        EXPECT_EQ(failure.description(), "lstat " + missing + ": No such file or directory (2)");
    }
    // symlink_status is used so that even a dangling link at the destination would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "d")));
}

// A child copies a tree and is killed part-way: whatever it leaves, nothing stands at the destination unless
// it is the whole copy, and a later copy completes.
TEST(TreeCopy, AKilledCopyLeavesNoPartialDestination)
{
    const TempFolder temp;
    const fs::path source = temp / "Big.app";
    // 40 folders of 50 files of 20,000 bytes, about 40 MB, so the copy runs long enough to be
    // interrupted.
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 50; ++file)
            writeFile(source / std::to_string(folder) / std::to_string(file), std::string(20000, 'a' + folder % 26));
    fs::create_directories(temp / "out");
    const fs::path destination = temp / "out/Big.app";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so it runs neither the parent's test teardown nor any flush
    // of stdio buffers it shares with the parent.
    if (child == 0) {
        try {
            TreeCopy::copy(source, destination);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // Wait until the copy is under way: its hidden work-in-progress holds some of the tree.
    bool underWay = false;
    // Any entry in the out folder holding a subfolder named 3 marks a copy under way. If the
    // destination itself appears, the copy has finished and waiting stops.
    while (!underWay) {
        for (const auto& entry : fs::directory_iterator(temp / "out")) {
            // The error_code overload is used because the child may rename or remove the entry
            // while it is being checked.
            std::error_code ec;
            if (fs::exists(entry.path() / "3", ec))
                underWay = true;
        }
        if (fs::exists(fs::symlink_status(destination)))
            break;
    }
    ::kill(child, SIGKILL);
    // Reaping the child ensures it has stopped before the destination is inspected.
    int status = 0;
    ::waitpid(child, &status, 0);

    const auto expected = snapshotTree(source);
    // Either the copy finished before the kill and must match the source, or nothing stands there
    // and a fresh copy must succeed despite whatever the killed one left.
    if (fs::exists(fs::symlink_status(destination)))
        EXPECT_EQ(snapshotTree(destination), expected) << "only a whole copy may stand at the destination";
    else
        EXPECT_NO_THROW(TreeCopy::copy(source, destination));
    EXPECT_EQ(snapshotTree(destination), expected);
}

} // namespace
} // namespace amb
