/*
 * Tests the state file store. It covers where the default file lies, that saving creates private
 * folders and round-trips every field with whole-second dates, and how a load is classified as
 * missing, loaded, damaged or a read error. A damaged file is set aside as a copy named
 * state.unreadable-<seconds>.json beside it, while the original stays untouched. The fixture
 * points Folders at a temporary root, so each test starts with no data folder. The killed-save
 * tests run a separate saver program and end it part-way, checking that the old or the new file
 * survives whole.
 */
#include "AmbCore/Model/StateStore.h"
#include "AmbCore/Support/ChildProcess.h"
#include "AmbCore/Support/Folders.h"
#include "StateSamples.h"
#include "Support/Sanitizers.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Outcome = StateStore::LoadOutcome;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized from file_size, so embedded NULs and binary bytes come back exactly.
    std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    // Truncating first means a shorter write replaces a longer file completely.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits, so the result compares directly with 0700 or
    // 0755.
    return info.st_mode & 07777;
}

std::int64_t nowSeconds()
{
    // Whole seconds since the epoch, the same unit the copy names use.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class StateStoreTest : public ::testing::Test {
protected:
    // Copies set aside next to the state file, by name.
    std::vector<fs::path> copies() const
    {
        std::vector<fs::path> found;
        // Matches on prefix only, so a copy with a non-numeric suffix such as
        // "state.unreadable-old.json" is counted too.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("state.unreadable-"))
                found.push_back(entry.path());
        return found;
    }

    // Loads a file holding `bytes` and checks what must hold for every file that does not load: the default
    // state, the original file untouched, and for `damaged` exactly one copy with the same bytes.
    void expectNotLoaded(const std::string& what, std::string_view bytes, Outcome expected)
    {
        fs::create_directories(folder);
        // Earlier copies are removed so the checks below count only what this load made.
        for (const auto& copy : copies())
            fs::remove(copy);
        writeFile(store.url, bytes);
        // before and after bracket the load, so the seconds in a new copy's name must fall between
        // them.
        const auto before = nowSeconds();
        const auto result = store.loadReporting();
        const auto after = nowSeconds();
        EXPECT_EQ(result.outcome, expected) << what;
        EXPECT_EQ(result.state, PersistedState{}) << what;
        EXPECT_TRUE(readFile(store.url) == bytes) << what << ": the original changed";
        const auto made = copies();
        // Only a damaged file may produce a copy; the other outcomes must leave the folder as it
        // was.
        if (expected != Outcome::damaged) {
            EXPECT_TRUE(made.empty()) << what;
            return;
        }
        ASSERT_FALSE(made.empty()) << what;
        for (const auto& copy : made) {
            const auto name = copy.filename().string();
            // 17 is the length of "state.unreadable-" and 5 that of ".json". For
            // "state.unreadable-42.json" (24 characters) this takes substr(17, 2), which is "42".
            const auto seconds = std::stoll(name.substr(17, name.size() - 17 - 5));
            // Rebuilding the name from the parsed number rejects leading zeros, signs or spaces
            // that stoll would accept.
            EXPECT_EQ(name, "state.unreadable-" + std::to_string(seconds) + ".json");
            EXPECT_GE(seconds, before);
            EXPECT_LE(seconds, after);
            EXPECT_TRUE(readFile(copy) == bytes) << what << ": the copy differs";
        }
    }

    test::TempFolder temp;
    // Members initialise in declaration order: temp first, then root redirects the data folder
    // into it, then folder and store are computed under it. Reordering them would place the store
    // outside the temporary folder.
    Folders::ScopedRoot root{temp.path()};
    // One level below the data folder, so a save has to create two folders.
    fs::path folder = Folders::dataFolder() / "nested";
    StateStore store{folder / "state.json"};
};

TEST_F(StateStoreTest, DefaultStoreLiesInTheDataFolderAndTouchesNothing)
{
    // The flag chooses between an "Ambrel-dev" and an "Ambrel" data folder.
    EXPECT_EQ(StateStore::defaultStore(true).url, Folders::dataFolder() / "state.json");
    EXPECT_EQ(StateStore::defaultStore(true).url.parent_path().filename(), "Ambrel-dev");
    EXPECT_EQ(StateStore::defaultStore(false).url.parent_path().filename(), "Ambrel");
    const auto result = StateStore::defaultStore(true).loadReporting();
    EXPECT_EQ(result.outcome, Outcome::missing);
    EXPECT_EQ(result.state, PersistedState{});
    // Loading a missing file must not create the data folder.
    EXPECT_FALSE(fs::exists(Folders::dataFolder()));
}

TEST_F(StateStoreTest, SaveCreatesPrivateFoldersAndRoundTripsEveryField)
{
    const PersistedState state = test::fullState();
    store.save(state);
    // Both folders the save created are mode 0700.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    const auto result = store.loadReporting();
    EXPECT_EQ(result.outcome, Outcome::loaded);
    EXPECT_EQ(result.state, state);

    const std::string text = readFile(store.url);
    // Two-space indentation at the top level, with keys written in alphabetical order.
    EXPECT_NE(text.find("\n  \"acceptedPersonalUseTerms\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"acceptedPersonalUseTerms\""), text.find("\"beta\""));
    EXPECT_LT(text.find("\"migrated\""), text.find("\"onboardingDone\""));
    // Dates are written as UTC text ending in Z, with no fractional part.
    EXPECT_NE(text.find("\"2026-09-21T14:13:20Z\""), std::string::npos) << text;

    // Dates keep whole seconds only.
    PersistedState fractional = state;
    // 750 ms past a whole second still loads equal to the original, so the fraction is dropped
    // rather than rounded up.
    fractional.migrated[0].migratedAt += std::chrono::milliseconds(750);
    store.save(fractional);
    EXPECT_EQ(store.load(), state);
}

TEST_F(StateStoreTest, SaveLeavesAnExistingFolderAsItIs)
{
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    store.save(PersistedState{});
    EXPECT_EQ(modeOf(folder), 0755u);
}

TEST_F(StateStoreTest, SaveFailureThrowsAndWritesNothing)
{
    fs::create_directories(folder);
    writeFile(folder / "file", "x");
    // The parent "folder" is a regular file, so the save cannot create its folder.
    const StateStore blocked{folder / "file" / "state.json"};
    EXPECT_THROW(blocked.save(PersistedState{}), StateSaveError);
    // The failed save leaves the blocking file's contents as they were.
    EXPECT_EQ(readFile(folder / "file"), "x");
}

TEST_F(StateStoreTest, BadFilesLoadAsDefaultsAndAreKept)
{
    // The encoded full state supplies a valid text to cut in half or extend with a stray brace.
    const std::string full = StateStore::encode(test::fullState());
    expectNotLoaded("empty", "", Outcome::damaged);
    expectNotLoaded("array", "[]", Outcome::damaged);
    expectNotLoaded("number", "5", Outcome::damaged);
    expectNotLoaded("text", "\"state\"", Outcome::damaged);
    expectNotLoaded("truncated", std::string_view(full).substr(0, full.size() / 2), Outcome::damaged);
    expectNotLoaded("trailing garbage", full + "}", Outcome::damaged);
    // The lone byte after "caf" is not valid UTF-8 on its own.
    expectNotLoaded("not UTF-8", "{\"settings\": {\"sharedFolders\": [\"/caf\xe9\"]}}", Outcome::damaged);
    expectNotLoaded("binary", std::string("\0\xff\xfe{", 4), Outcome::damaged);
    expectNotLoaded("deeply nested", std::string(100000, '['), Outcome::damaged);
    // Depth 600 inside a key the state ignores is damaged, while depth 400 in the next test loads.
    // So the depth limit lies between the two and applies even where no field is read.
    expectNotLoaded("deeply nested in an unknown key",
                    "{\"x\": " + std::string(600, '[') + std::string(600, ']') + "}", Outcome::damaged);
}

TEST_F(StateStoreTest, ReadableObjectsLoadWhateverTheirValues)
{
    fs::create_directories(folder);
    // Any JSON object loads. A value of the wrong type leaves only that field at its default, and
    // a known key beside deep nesting is still read.
    const std::vector<std::pair<std::string, PersistedState>> cases = {
        {"{}", PersistedState{}},
        {R"({"onboardingDone": "yes", "acceptedPersonalUseTerms": 1, "settings": [], "migrated": {},
             "guestSetup": 3, "beta": "beta"})",
         PersistedState{}},
        {"{\"x\": " + std::string(400, '[') + std::string(400, ']') + ", \"onboardingDone\": true}",
         [] {
             PersistedState state;
             state.onboardingDone = true;
             return state;
         }()},
    };
    for (const auto& [text, expected] : cases) {
        writeFile(store.url, text);
        const auto result = store.loadReporting();
        EXPECT_EQ(result.outcome, Outcome::loaded) << text.substr(0, 40);
        EXPECT_EQ(result.state, expected) << text.substr(0, 40);
    }
    // Files that load never produce copies.
    EXPECT_TRUE(copies().empty());
}

TEST_F(StateStoreTest, SomethingUnreadableAtThePathIsAReadError)
{
    // A directory at the path is a read error, not damage.
    fs::create_directories(store.url);
    EXPECT_EQ(store.loadReporting().outcome, Outcome::readError);
    fs::remove(store.url);

    // A FIFO at the path is also a read error and, like the directory, yields no copy.
    ASSERT_EQ(::mkfifo(store.url.c_str(), 0600), 0);
    EXPECT_EQ(store.loadReporting().outcome, Outcome::readError);
    fs::remove(store.url);
    EXPECT_TRUE(copies().empty());
}

TEST_F(StateStoreTest, AFileWithoutReadPermissionIsAReadError)
{
    // Root bypasses permission bits, so the read would succeed and the test could not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(folder);
    writeFile(store.url, "{}");
    ::chmod(store.url.c_str(), 0);
    EXPECT_EQ(store.loadReporting().outcome, Outcome::readError);
    EXPECT_TRUE(copies().empty());
}

TEST_F(StateStoreTest, ADamagedFileThatCannotBeSetAsideIsNotOfferedForOverwriting)
{
    // Every name the load could pick in the next seconds is taken by some other file.
    fs::create_directories(folder);
    const auto now = nowSeconds();
    // From now-1 to now+5 gives seven names, covering every second the load could pick while this
    // test runs.
    for (auto seconds = now - 1; seconds <= now + 5; ++seconds)
        writeFile(folder / ("state.unreadable-" + std::to_string(seconds) + ".json"), "older");
    writeFile(store.url, "{broken");
    // With no free name the load reports a read error, leaving the original and every copy
    // unchanged.
    EXPECT_EQ(store.loadReporting().outcome, Outcome::readError);
    EXPECT_EQ(readFile(store.url), "{broken");
    for (const auto& copy : copies())
        EXPECT_EQ(readFile(copy), "older");

    // The same damaged file set aside already within the same second counts as set aside.
    for (auto seconds = now - 1; seconds <= now + 5; ++seconds)
        writeFile(folder / ("state.unreadable-" + std::to_string(seconds) + ".json"), "{broken");
    // Copies holding the same bytes mean the file counts as set aside already, so the load is
    // damaged and still makes no eighth copy.
    EXPECT_EQ(store.loadReporting().outcome, Outcome::damaged);
    EXPECT_EQ(copies().size(), 7u);

    if (::geteuid() == 0)
        return; // a read-only folder does not bind root
    for (const auto& copy : copies())
        fs::remove(copy);
    ::chmod(folder.c_str(), 0500);
    EXPECT_EQ(store.loadReporting().outcome, Outcome::readError);
    ::chmod(folder.c_str(), 0700);
}

TEST_F(StateStoreTest, RepeatedDamagedLoadsKeepTheFirstCopy)
{
    fs::create_directories(folder);
    writeFile(store.url, "[1]");
    // After the first load, each later load finds the newest copy holding the same bytes and makes
    // no new one.
    for (int load = 0; load < 10; ++load)
        EXPECT_EQ(store.loadReporting().outcome, Outcome::damaged);
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(readFile(copies().front()), "[1]");
}

// The trailing number in a name decides which copy is newest, and only that copy counts as set
// aside already.
TEST_F(StateStoreTest, OnlyTheNewestCopyCountsAsSetAsideAlready)
{
    const auto now = nowSeconds();
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> existing; // seconds before now, contents
        std::size_t copiesAfter;
    } cases[] = {
        {"newest copy holds the same bytes", {{200, "other"}, {100, "[1]"}}, 2},
        {"an older copy holds the same bytes", {{200, "[1]"}, {100, "other"}}, 3},
        {"newest copy is longer", {{100, "[1]]"}}, 2},
        {"newest copy is a prefix", {{100, "["}}, 2},
        {"copies of other names do not count", {{100, "other"}}, 2},
    };
    // Only an exact byte match in the newest copy prevents a new copy. A match in an older copy, a
    // longer text or a prefix still adds one. The odd-named copy holds the same bytes but is never
    // taken into account.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile(folder / "state.unreadable-old.json", "[1]");
        for (const auto& [age, contents] : c.existing)
            writeFile(folder / ("state.unreadable-" + std::to_string(now - age) + ".json"), contents);
        writeFile(store.url, "[1]");
        EXPECT_EQ(store.loadReporting().outcome, Outcome::damaged);
        // The +1 is for "state.unreadable-old.json", which copies() also counts.
        EXPECT_EQ(copies().size(), c.copiesAfter + 1); // the odd name included
    }
}

// Runs `work` in a child process whose heap may grow by at most `headroom` bytes; its exit code.
int inChildWithHeapLimit(std::uint64_t headroom, const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    // Under sanitizers the child runs the work without the heap limit.
    if (pid == 0 && test::sanitized)
        ::_exit(work());
    if (pid == 0) {
        std::uint64_t dataKiB = 0;
        // VmData is the current data segment in kB, so the limit caps only growth. With 20000 kB
        // and 16 MiB of headroom it is 20000 * 1024 + 16777216 bytes.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmData:"))
                dataKiB = std::stoull(line.substr(7));
        const rlimit limit {dataKiB * 1024 + headroom, dataKiB * 1024 + headroom};
        if (::setrlimit(RLIMIT_DATA, &limit) != 0)
            ::_exit(101);
        ::_exit(work());
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(StateStoreTest, AFileOverTheLimitIsSetAsideWithoutBeingRead)
{
    fs::create_directories(folder);
    // 100 MiB. The valid 16-byte object is then padded with zero bytes by resize_file.
    const std::uint64_t size = 100u << 20;
    writeFile(store.url, "{\"settings\": {}}");
    fs::resize_file(store.url, size);
    // Reading the file whole would need 100 MB: the child may use 16 MB.
    const int code = inChildWithHeapLimit(16u << 20, [&] {
        // Returns 0 only if the load classes the oversized file as damaged within the 16 MiB heap
        // limit.
        return store.loadReporting().outcome == Outcome::damaged ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(copies().size(), 1u);
    // The copy is the whole file at full size, and its first 16 bytes match the original's.
    EXPECT_EQ(fs::file_size(copies().front()), size);
    std::ifstream copy(copies().front(), std::ios::binary);
    std::string start(16, '\0');
    copy.read(start.data(), 16);
    EXPECT_EQ(start, "{\"settings\": {}}");
    EXPECT_EQ(fs::file_size(store.url), size);
}

TEST_F(StateStoreTest, AHugeDamagedFileIsSetAsideWhole)
{
    // 64 MiB of noise: a block of pseudo-random bytes, repeated.
    std::string block(4096, '\0');
    // A fixed-seed linear congruential step, taking the top byte each time, so the noise is the
    // same on every run.
    std::uint32_t seed = 12345;
    for (char& byte : block) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    std::string noise;
    noise.reserve(64 << 20);
    // 16384 copies of the 4096-byte block make 64 MiB.
    while (noise.size() < (64 << 20))
        noise += block;
    // The noise starts with '{' so it begins like an object and fails only later.
    noise[0] = '{';
    expectNotLoaded("64 MiB of noise", noise, Outcome::damaged);
}

// The saves run in a program of their own, ended from here half-way.
class KilledSaveTest : public StateStoreTest {
protected:
    KilledSaveTest()
    {
        // A 256 KiB name makes the second encoding long, giving many byte positions at which to
        // end a save.
        second.migrated[0].name = std::string(256 << 10, 'n');
        // The store starts out holding first, and both encodings go to scratch files for the saver
        // to read.
        store.save(first);
        writeFile(scratch / "first.json", StateStore::encode(first));
        writeFile(scratch / "second.json", StateStore::encode(second));
    }

    ChildProcess saver(std::vector<std::string> arguments)
    {
        // The saver takes the state path first, then its options and input files. Its output is
        // piped so readLine can see it.
        arguments.insert(arguments.begin(), store.url.string());
        SpawnOptions options {AMB_STATE_SAVER, std::move(arguments)};
        options.output = ChildStream::pipe;
        return ChildProcess(options);
    }

    const PersistedState first = test::fullState();
    // Declared after first, which it copies; initialisation follows declaration order.
    PersistedState second = first;
    test::TempFolder scratch;
};

TEST_F(KilledSaveTest, KilledWhileWritingLeavesTheOldFileWhole)
{
    // The file-size limit kills the saver with SIGXFSZ at an exact byte of the new file.
    const auto size = StateStore::encode(second).size();
    // For an encoding of 800 bytes the step is 101, giving the limits 0, 101, ..., 707: eight kill
    // points spread over the new file.
    for (size_t limit = 0; limit < size; limit += size / 8 + 1) {
        auto child = saver({"--file-size-limit", std::to_string(limit), (scratch / "second.json").string()});
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the saver by default. The store
        // must still load first unchanged.
        ASSERT_EQ(child.wait(), ExitStatus::signalled(SIGXFSZ)) << "limit " << limit;
        const auto result = store.loadReporting();
        ASSERT_EQ(result.outcome, Outcome::loaded) << "limit " << limit;
        EXPECT_EQ(result.state, first) << "limit " << limit;
    }
}

TEST_F(KilledSaveTest, KilledAtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    const auto started = std::chrono::steady_clock::now();
    store.save(second);
    store.save(first);
    // The time for one save of each state approximates one cycle of the saver's loop.
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    constexpr int rounds = 8;
    for (int round = 1; round <= rounds; ++round) {
        auto child = saver({"--forever", (scratch / "second.json").string(), (scratch / "first.json").string()});
        // Waiting for "saving" starts the timing once the loop is running, with a 30-second limit.
        ASSERT_EQ(child.readLine(std::chrono::seconds(30)), "saving") << "round " << round;
        // Not a wait for something to happen: a point in the save cycle to end it at.
        std::this_thread::sleep_for(cycle * round / rounds);
        child.signal(SIGKILL);
        EXPECT_EQ(child.wait(), ExitStatus::signalled(SIGKILL)) << "round " << round;
        const auto result = store.loadReporting();
        ASSERT_EQ(result.outcome, Outcome::loaded) << "round " << round;
        // Either state is acceptable, but never a mix of the two or a damaged file.
        EXPECT_TRUE(result.state == first || result.state == second) << "round " << round;
    }
}

} // namespace
} // namespace amb
