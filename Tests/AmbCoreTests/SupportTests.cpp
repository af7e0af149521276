/*
 * Tests the support layer: log line formatting and level filtering, language switching with
 * fallback to the key text, folder redirection under a scoped root, private folder creation,
 * atomic file writes, and the serial queue's ordering, thread naming and exception handling. The
 * log tests share a fixture that sends every emitted line into a vector. It then resets the sink
 * and the info threshold, so later tests log normally. The localization and folder tests change
 * process-wide settings and put them back before they return.
 */
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/SerialQueue.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace amb {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// Masks with 07777 to keep the permission, setuid, setgid and sticky bits and drop the file-type
// bits, so a folder made with 0700 compares equal to 0700u. If stat fails, a test failure is
// recorded and the zero-initialised struct yields 0.
unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each line is stored verbatim, so the tests compare the whole formatted text, prefix
        // included.
        Log::setSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override
    {
        // Both settings are process-wide: the sink captures this fixture, which is about to be
        // destroyed, and later tests expect the info threshold.
        Log::setSink({});
        Log::setThreshold(LogLevel::info);
    }
    std::vector<std::string> lines;
};

TEST_F(LogTest, EveryLineNamesSubsystemCategoryAndLevel)
{
    // A named log prefixes each line with its subsystem and category in brackets and then the
    // level, while plain uses its own fixed prefix, as the third expectation shows.
    const Log log("com.ambrel.stream", "connection");
    log.info("opened {} of {}", 1, 3);
    log.error("failed: {}", "closed");
    Log::plain("starting");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[com.ambrel.stream:connection] info: opened 1 of 3");
    EXPECT_EQ(lines[1], "[com.ambrel.stream:connection] error: failed: closed");
    EXPECT_EQ(lines[2], "Ambrel: starting");
}

TEST_F(LogTest, ThresholdFiltersLowerLevels)
{
    // With the threshold at error, debug and info are dropped and fault still passes, so fault
    // ranks at or above error.
    Log::setThreshold(LogLevel::error);
    const Log log("com.ambrel.agent", "poll");
    log.debug("hidden");
    log.info("hidden");
    log.fault("shown");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[com.ambrel.agent:poll] fault: shown");
}

TEST(Localization, SwitchesLanguageAndFallsBackToEnglish)
{
    const std::array<std::pair<const char*, const char*>, 5> expected = {{
        {"en", "Cancel"}, {"de", "Abbrechen"}, {"fr", "Annuler"}, {"es", "Cancelar"}, {"it", "Annulla"},
    }};
    for (const auto& [language, text] : expected) {
        // The second check uses a key with no translation in any language: it must come back as
        // the key itself with the argument 3.5 formatted in.
        Localization::setLanguage(language);
        EXPECT_EQ(Localization::language(), language);
        EXPECT_EQ(L("Cancel"), text) << language;
        EXPECT_EQ(L("No translation for {} here", 3.5), "No translation for 3.5 here") << language;
    }
    // Restores English, because the language is process-wide and other tests expect it.
    Localization::setLanguage("en");
}

TEST(Folders, ScopedRootRedirectsEveryFolder)
{
    test::TempFolder root;
    {
        // While the scoped root lives, each folder resolves beneath it; leaving the block restores
        // the real locations, which the final expectation checks.
        Folders::ScopedRoot scoped(root.path());
        EXPECT_EQ(Folders::home(), root / "home");
        EXPECT_EQ(Folders::dataFolder(), root / "home/.local/share/Ambrel-dev");
        EXPECT_EQ(Folders::dataFolder(true), root / "home/.local/share/Ambrel");
        EXPECT_EQ(Folders::caches(), root / "home/.cache");
        EXPECT_EQ(Folders::state(), root / "home/.local/state");
        EXPECT_EQ(Folders::userApplications(), root / "home/Applications");
        const fs::path temporary = Folders::temporary();
        EXPECT_EQ(temporary, root / "tmp");
        // The temporary folder must exist after the call, not only resolve to the right path.
        EXPECT_TRUE(fs::is_directory(temporary));
    }
    EXPECT_NE(Folders::home(), root / "home");
}

TEST(Folders, EnsureCreatesPrivateFolders)
{
    test::TempFolder root;
    const fs::path deep = root / "a/b/c";
    // Every missing level is created with mode 0700, including the intermediate folder a, and
    // calling again on an existing path must not throw.
    Folders::ensure(deep);
    EXPECT_EQ(modeOf(root / "a"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_NO_THROW(Folders::ensure(deep));
}

TEST(AtomicFile, WritesWholeFileWithModeAndLeavesNoTemporary)
{
    test::TempFolder root;
    const fs::path target = root / "data/state.json";
    // The second write replaces both the content and the mode of the first, and the missing parent
    // folder is created with 0700.
    writeFileAtomically(target, "first", 0600);
    writeFileAtomically(target, "second, longer", 0644);
    EXPECT_EQ(readFile(target), "second, longer");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(modeOf(root / "data"), 0700u);
    // Counting the entries proves that whatever was used during the write is gone and only the
    // target remains.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "data"))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureLeavesTargetUntouched)
{
    test::TempFolder root;
    const fs::path target = root / "state.json";
    writeFileAtomically(target, "kept");
    // A folder in place of the target makes the rename fail after the temporary was written.
    const fs::path blocked = root / "blocked";
    fs::create_directories(blocked / "child");
    // Writing to the path of a non-empty folder throws std::system_error, and the earlier file
    // keeps its content.
    EXPECT_THROW(writeFileAtomically(blocked, "lost"), std::system_error);
    EXPECT_EQ(readFile(target), "kept");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root.path()))
        ++entries;
    EXPECT_EQ(entries, 2); // state.json and blocked, no temporary
}

TEST(SerialQueue, RunsInOrderOnItsNamedThread)
{
    std::vector<int> order;
    std::string threadName;
    {
        SerialQueue queue("amb.test.queue");
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        // Because the queue is serial, this runs after the first hundred tasks, on the queue's own
        // thread, where its name and isCurrent are checked.
        queue.sync([&] {
            // Linux thread names fit in 16 bytes including the terminating null, and
            // amb.test.queue has 14 characters, so it is not cut short.
            std::array<char, 16> name{};
            pthread_getname_np(pthread_self(), name.data(), name.size());
            threadName = name.data();
            EXPECT_TRUE(queue.isCurrent());
        });
        for (int i = 100; i < 200; ++i)
            queue.async([&order, i] { order.push_back(i); });
    } // destruction runs what was queued
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threadName, "amb.test.queue");
}

TEST(SerialQueue, SyncPassesErrorsAndSurvivesThem)
{
    SerialQueue queue("amb.test");
    // An exception inside sync is rethrown to the caller, one inside an async task is not, and the
    // queue keeps running either way, as the final sync shows.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("logged, not fatal"); });
    int value = 0;
    queue.sync([&] { value = 42; });
    EXPECT_EQ(value, 42);
}

} // namespace
} // namespace amb
