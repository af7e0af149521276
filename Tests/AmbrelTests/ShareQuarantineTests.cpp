/*
 * Tests the quarantine marker in four parts: the rules isRisky applies to a path, mode and first
 * four bytes; the attribute text quarantineValue builds; single marks by markIfRisky; and a
 * watcher that marks new risky items under watched trees. The watch tests send each of the
 * watcher's batches through a Gate, so a test can change the share after events arrive and before
 * they are handled. A barrier file's mark shows that every earlier event was handled, because
 * events are handled in order. Marks are read with lgetxattr, so a link's own attribute is read
 * and not its target's.
 */
#include "Ambrel/Sharing/ShareQuarantine.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

namespace amb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes4 = std::array<std::uint8_t, 4>;

// Returns nullopt when the attribute is absent or cannot be read; otherwise returns the bytes
// read, at most 256.
std::optional<std::string> mark(const fs::path& path)
{
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), ShareQuarantine::attributeName, value, sizeof value);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(value, static_cast<std::size_t>(n)));
}

// The mode is set after the write, so a mode such as 0000 cannot block the write itself.
void makeFile(const fs::path& path, const std::string& contents, unsigned mode = 0644)
{
    test::writeFile(path, contents);
    fs::permissions(path, fs::perms(mode));
}

// The extension match ignores case (tool.SH, Setup.PKG). Any execute bit makes a regular file
// risky, even 0010 alone. The '#','!' bytes must be adjacent at the start. A folder counts through
// its extension or through those bytes. A file under Thing.app/Contents counts; one directly
// inside Thing.APP does not.
TEST(ShareQuarantine, RiskyItems)
{
    const Bytes4 none{};
    const struct {
        std::string path;
        mode_t mode;
        Bytes4 bytes;
        bool risky;
    } cases[] = {
        {"/s/tool.SH", S_IFREG | 0644, none, true},
        {"/s/notes.txt", S_IFREG | 0644, none, false},
        {"/s/Setup.PKG", S_IFREG | 0644, none, true},
        {"/s/disk.img", S_IFREG | 0644, none, true},
        {"/s/x.bundle", S_IFDIR | 0755, none, true},
        {"/s/folder", S_IFDIR | 0755, none, false},
        {"/s/Thing.app", S_IFDIR | 0755, none, true},
        {"/s/Thing.app/Contents/Resources/readme.txt", S_IFREG | 0644, none, true},
        {"/s/Thing.APP/readme.txt", S_IFREG | 0644, none, false},
        {"/s/notes.txt", S_IFREG | 0755, none, true},
        {"/s/notes.txt", S_IFREG | 0010, none, true},
        {"/s/folder", S_IFDIR | 0755, Bytes4{'#', '!', '/', 'b'}, true},
        {"/s/prog", S_IFREG | 0644, Bytes4{0xCF, 0xFA, 0xED, 0xFE}, true},
        {"/s/prog", S_IFREG | 0644, Bytes4{0xCE, 0xFA, 0xED, 0xFE}, true},
        {"/s/prog", S_IFREG | 0644, Bytes4{0xCA, 0xFE, 0xBA, 0xBE}, true},
        {"/s/prog", S_IFREG | 0644, Bytes4{0xFE, 0xED, 0xFA, 0xCF}, true},
        {"/s/prog", S_IFREG | 0644, Bytes4{0xFE, 0xED, 0xFA, 0xCE}, false},
        {"/s/run", S_IFREG | 0644, Bytes4{'#', '!', 0, 0}, true},
        {"/s/run", S_IFREG | 0644, Bytes4{'#', ' ', '!', 0}, false},
        {"/s/.sh", S_IFREG | 0644, none, false},
        {"/s/archive.tar.gz", S_IFREG | 0644, none, false},
    };
    // The mode is streamed in octal, so a failure shows it as 100644 or 40755.
    for (const auto& c : cases)
        EXPECT_EQ(ShareQuarantine::isRisky(c.path, c.mode, c.bytes), c.risky) << c.path << " " << std::oct << c.mode;
    // Pins the size of the extension list, so a change to that list must also change this test.
    EXPECT_EQ(ShareQuarantine::riskyExtensions.size(), 38u);
}

TEST(ShareQuarantine, ValueFormat)
{
    const auto at = [](long long seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
    // Seconds are written as lowercase hex with no padding: 0x6789abcd gives "6789abcd" and 15
    // gives "f". The time field therefore varies in width and is found by splitting on ';'.
    EXPECT_EQ(ShareQuarantine::quarantineValue(at(0x6789abcd)), "0081;6789abcd;Ambrel;");
    EXPECT_EQ(ShareQuarantine::quarantineValue(at(15)), "0081;f;Ambrel;");
}

TEST(ShareQuarantine, MarksOnlyRiskyUnmarkedItemsThatAreFilesOrFolders)
{
    test::TempFolder temp;
    makeFile(temp / "tool.SH", "echo\n");
    makeFile(temp / "notes.txt", "text\n");
    makeFile(temp / "macho", std::string("\xCF\xFA\xED\xFE rest", 9));
    makeFile(temp / "script", "#!/bin/sh\n");
    // A single '#' is too short to hold the two-byte '#!' start, so this file is not risky.
    makeFile(temp / "short", "#");
    makeFile(temp / "exec.txt", "text\n", 0755);
    // The test expects this file marked even though it has no permission bits at all.
    makeFile(temp / "locked.sh", "echo\n", 0000);
    fs::create_directories(temp / "x.bundle");
    fs::create_directories(temp / "plain");
    // The link points at a risky file but is not marked itself. Only plain files and folders are
    // marked.
    fs::create_symlink(temp / "tool.SH", temp / "run.sh");
    makeFile(temp / "kept.py", "print()\n");
    // 13 is the length of "0081;1;Other;". An item that is already marked is reported as not
    // marked, and its value must stay as it is.
    ASSERT_EQ(::setxattr((temp / "kept.py").c_str(), ShareQuarantine::attributeName, "0081;1;Other;", 13, 0), 0);

    // Taken in whole seconds before any mark is made, so the time in the mark cannot be smaller.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const struct {
        std::string name;
        bool marked;
    } cases[] = {
        {"tool.SH", true}, {"notes.txt", false}, {"macho", true}, {"script", true}, {"short", false},
        {"exec.txt", true}, {"locked.sh", true}, {"x.bundle", true}, {"plain", false}, {"run.sh", false},
        {"kept.py", false}, {"missing.sh", false},
    };
    // missing.sh is expected to give false rather than throw.
    for (const auto& c : cases)
        EXPECT_EQ(ShareQuarantine::markIfRisky(temp / c.name), c.marked) << c.name;
    EXPECT_EQ(mark(temp / "kept.py"), "0081;1;Other;");
    EXPECT_FALSE(mark(temp / "notes.txt"));
    const auto value = mark(temp / "tool.SH");
    ASSERT_TRUE(value);
    // The time field starts after the fixed five-character prefix and runs to the next ';'. For
    // "0081;6789abcd;…" this is substr(5, 8), read as hex.
    const auto seconds = std::stoll(value->substr(5, value->find(';', 5) - 5), nullptr, 16);
    EXPECT_GE(seconds, before.count());
    // Rebuilding the value around its own time field checks that every other field matches
    // exactly.
    EXPECT_EQ(*value, "0081;" + value->substr(5, value->find(';', 5) - 5) + ";Ambrel;");
}

// Holds the watcher's queue at its next batch, so the test can change the share between the events and
// their handling. A held batch goes on by itself after a generous deadline, so a failing test cannot hang.
class Gate {
public:
    // Clears held_, so waitUntilHeld waits for a batch that arrives after this call and not one
    // held earlier.
    void close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        held_ = false;
    }
    // Returns false if no batch reached pass within 10 s. The test can then fail with an assertion
    // instead of hanging.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_; });
    }
    // Wakes a pass that is blocked. The next batch then goes straight through.
    void open()
    {
        const std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    // On the watcher's queue.
    void pass()
    {
        // While the gate is open, each batch passes at once. While it is closed, the first batch
        // marks itself held, wakes the waiting test, and blocks until open is called or 10 s pass.
        std::unique_lock lock(mutex_);
        if (!closed_)
            return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return !closed_; });
    }

private:
    // Guards closed_ and held_. changed_ serves both directions: the test waiting for held_ and
    // the watcher waiting for !closed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool held_ = false;
};

class ShareQuarantineWatchTest : public ::testing::Test {
protected:
    // Opens the gate so a batch still held is released before the fixture's members are destroyed.
    void TearDown() override { gate.open(); }

    // Events are handled in order: once this risky file carries its mark, everything before it was seen.
    void barrier(const std::string& name)
    {
        makeFile(share / name, "echo\n");
        // Polls every 5 ms for up to 10 s, because marks are written on the watcher's own thread.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!mark(share / name) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(mark(share / name)) << name;
    }

    // Declaration order matters. share is built from temp, so temp comes first. watcher comes
    // last, so it is destroyed first, while gate, used by its callback, still exists.
    test::TempFolder temp;
    fs::path share = temp / "share";
    Gate gate;
    // The callback runs on the watcher's queue before each batch, which lets Gate hold that batch.
    ShareQuarantine watcher{[this] { gate.pass(); }};
};

TEST_F(ShareQuarantineWatchTest, NewRiskyItemsInWatchedTreesAreMarked)
{
    fs::create_directories(share / "old");
    makeFile(share / "before.sh", "echo\n");
    // One root does not exist. The watcher still reports that it is watching, because share does.
    watcher.start({share, temp / "missing"});
    ASSERT_TRUE(watcher.isWatching());

    makeFile(share / "tool.SH", "echo\n");
    makeFile(share / "notes.txt", "text\n");
    makeFile(share / "old" / "deep.py", "print()\n");
    // The file is first written empty, which is not risky. The rewrite with '#!' is a later
    // change, and the watcher must examine the file again.
    makeFile(share / "written", "");
    makeFile(share / "written", "#!/bin/sh\n");
    fs::create_symlink(share / "tool.SH", share / "run.sh");

    // A bundle copied in whole: its files came before its folders were watched.
    makeFile(temp / "staging/Thing.app/Contents/MacOS/Thing", "binary", 0755);
    makeFile(temp / "staging/Thing.app/Contents/Resources/readme.txt", "text");
    fs::rename(temp / "staging/Thing.app", share / "Thing.app");
    // newfolder itself stays unmarked. later.rb, created after the first barrier, shows that the
    // new folder was added to the watch.
    fs::create_directories(share / "newfolder");
    barrier("barrier1.sh");
    makeFile(share / "newfolder" / "later.rb", "puts\n");

    makeFile(temp / "staging/kept.sh", "echo\n");
    ASSERT_EQ(::setxattr((temp / "staging/kept.sh").c_str(), ShareQuarantine::attributeName, "0081;1;Other;", 13, 0), 0);
    // An item that arrives already marked keeps its foreign value and is not counted.
    fs::rename(temp / "staging/kept.sh", share / "kept.sh");
    // tool.SH is removed after it was marked, so it still counts in the total below.
    fs::remove(share / "tool.SH");
    barrier("barrier2.sh");

    for (const auto* name : {"written", "old/deep.py", "Thing.app", "Thing.app/Contents", "Thing.app/Contents/MacOS/Thing",
                             "Thing.app/Contents/Resources/readme.txt", "newfolder/later.rb"})
        EXPECT_TRUE(mark(share / name)) << name;
    for (const auto* name : {"notes.txt", "newfolder", "before.sh", "old"})
        EXPECT_FALSE(mark(share / name)) << name;
    EXPECT_EQ(mark(share / "kept.sh"), "0081;1;Other;");
    // tool.SH, written, deep.py, Thing.app with its five items, later.rb and the two barriers. The count
    // follows the last mark a moment later.
    const int expected = 1 + 1 + 1 + 6 + 1 + 2;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (watcher.marked() < expected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(watcher.marked(), expected);

    // After stop, new risky files stay unmarked.
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    makeFile(share / "after.sh", "echo\n");
    // A start whose only root is missing leaves the watcher idle.
    watcher.start({temp / "other"});
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(mark(share / "after.sh"));
}

TEST_F(ShareQuarantineWatchTest, ChangesOfAttributesAloneMarkNothing)
{
    // old.sh carries a foreign mark before start. Removing that mark later must not trigger
    // marking.
    makeFile(share / "old.sh", "echo\n", 0755);
    ASSERT_EQ(::setxattr((share / "old.sh").c_str(), ShareQuarantine::attributeName, "0081;1;Other;", 13, 0), 0);
    makeFile(share / "plain", "text\n");
    makeFile(share / "notes.txt", "text\n");
    watcher.start({share});
    // Marked as new. The marks below test what happens after its attribute is removed.
    makeFile(share / "tool.sh", "echo\n", 0755);
    barrier("barrier1.sh");
    ASSERT_TRUE(mark(share / "tool.sh"));

    // The user takes the marks away, and other attributes change: the marks stay away.
    ASSERT_EQ(::removexattr((share / "tool.sh").c_str(), ShareQuarantine::attributeName), 0);
    ASSERT_EQ(::removexattr((share / "old.sh").c_str(), ShareQuarantine::attributeName), 0);
    // An unrelated attribute on a file that is not risky must mark nothing.
    ASSERT_EQ(::setxattr((share / "notes.txt").c_str(), "user.note", "x", 1, 0), 0);
    // A file made executable is still a change that counts.
    fs::permissions(share / "plain", fs::perms(0755));
    barrier("barrier2.sh");

    EXPECT_FALSE(mark(share / "tool.sh"));
    EXPECT_FALSE(mark(share / "old.sh"));
    EXPECT_FALSE(mark(share / "notes.txt"));
    EXPECT_TRUE(mark(share / "plain"));

    // Made executable a second time after losing it: examined again.
    fs::permissions(share / "plain", fs::perms(0644));
    ASSERT_EQ(::removexattr((share / "plain").c_str(), ShareQuarantine::attributeName), 0);
    barrier("barrier3.sh");
    EXPECT_FALSE(mark(share / "plain"));
    // Setting the execute bit again makes plain risky, and it is marked a second time.
    fs::permissions(share / "plain", fs::perms(0700));
    barrier("barrier4.sh");
    EXPECT_TRUE(mark(share / "plain"));
    // tool.sh, plain twice and the four barriers.
    const int expected = 1 + 2 + 4;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (watcher.marked() < expected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(watcher.marked(), expected);
}

TEST_F(ShareQuarantineWatchTest, AFolderSwappedForALinkGetsNothingOutsideMarked)
{
    const fs::path outside = temp / "outside";
    makeFile(outside / "x.sh", "echo\n");
    makeFile(outside / "tool.sh", "echo\n");
    fs::create_directories(share / "sub");
    watcher.start({share});

    // A file is written in a watched folder; before its events are handled the folder becomes a link to a
    // folder outside holding a file of the same name.
    gate.close();
    makeFile(share / "sub" / "x.sh", "echo\n");
    ASSERT_TRUE(gate.waitUntilHeld());
    fs::rename(share / "sub", share / "sub.old");
    fs::create_directory_symlink(outside, share / "sub");
    gate.open();
    barrier("barrier1.sh");

    // A folder is moved in; before it is looked through it becomes such a link.
    makeFile(temp / "staging" / "pkg" / "tool.sh", "echo\n");
    gate.close();
    // The moved-in pkg is held before it is walked, and is then replaced by a link to outside,
    // which holds a tool.sh.
    fs::rename(temp / "staging" / "pkg", share / "pkg");
    ASSERT_TRUE(gate.waitUntilHeld());
    fs::rename(share / "pkg", share / "pkg.old");
    fs::create_directory_symlink(outside, share / "pkg");
    gate.open();
    barrier("barrier2.sh");

    // Nothing outside was watched either.
    makeFile(outside / "later.sh", "echo\n");
    barrier("barrier3.sh");
    // The walk covers x.sh, tool.sh and later.sh. None of them may carry a mark.
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        EXPECT_FALSE(mark(entry.path())) << entry.path();
    // The items themselves, in their folders' new places, were looked at when those came in.
    EXPECT_TRUE(mark(share / "sub.old" / "x.sh"));
    EXPECT_TRUE(mark(share / "pkg.old" / "tool.sh"));
}

} // namespace
} // namespace amb
