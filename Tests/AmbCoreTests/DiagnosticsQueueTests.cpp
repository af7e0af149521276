/*
 * Tests DiagnosticsQueue, which keeps events, problem reports and an in-flight mark {id, count} as
 * events.json, reports.json and batch.json in one folder. The mark records how many events at the
 * front of the queue belong to a batch that has been sent. Each test gets a fresh temporary folder
 * and a queue that reads it; reading alone creates nothing. The tests cover file modes, the
 * 500-event cap and how a trim lowers the mark, cleaning at append, damaged files, the drop calls,
 * report replacement and bounds, concurrent appends, and crash safety. Crash safety is checked in
 * forked children killed partway through a write.
 */
#include "AmbCore/Diagnostics/DiagnosticsQueue.h"
#include "DiagnosticsSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using InFlight = DiagnosticsQueue::InFlight;

unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a folder compares equal to 0700.
    return info.st_mode & 07777;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes so tests can compare exact file contents before and after an operation.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    // Truncates and writes arbitrary bytes directly, which lets tests plant damaged or prebuilt
    // files without going through the queue.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Events stamped now, one second apart, told apart by their durations.
DiagnosticEvent step(std::int64_t n)
{
    return {SetupStep{SetupStep::Step::download, SetupStep::Status::ok, n, std::nullopt}, diagnosticsNow()};
}

// Returns -1 when an event has no duration, so a wrong event type shows up as a mismatch rather
// than a crash.
std::int64_t durationOf(const DiagnosticEvent& event) { return event.setup()->durationS.value_or(-1); }

ProblemReport report(std::optional<std::string> id, std::string text = "text")
{
    // Each report carries one diagnostics event, so stripReportDiagnostics has something to
    // remove.
    return {std::move(id), ProblemReport::Category::app, text, test::sampleApp(), std::vector<DiagnosticEvent>{step(1)}};
}

class DiagnosticsQueueTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    // The folder sits two levels below the temporary root, so the first write must also create the
    // parent, whose mode is then checked.
    const fs::path folder = temp / "Ambrel" / "Diagnostics";
    // The queue is given the user name and home path as personal values, which is what refuses
    // "com.tuser.notes" later.
    DiagnosticsQueue queue{folder, {"tuser", "/home/tuser"}};

    void fill(std::int64_t count)
    {
        // Events get durations 0 to count-1 in order. events.json is then written directly,
        // bypassing append's checks and cap.
        std::vector<DiagnosticEvent> events;
        for (std::int64_t i = 0; i < count; ++i)
            events.push_back(step(i));
        fs::create_directories(folder);
        writeFile(folder / "events.json", nlohmann::json(writeJson(events)).dump());
    }
};

TEST_F(DiagnosticsQueueTest, ReadsNothingAndCreatesNothingWhenTheFolderIsMissing)
{
    EXPECT_TRUE(queue.events().empty());
    EXPECT_TRUE(queue.reports().empty());
    EXPECT_EQ(queue.inFlight(), std::nullopt);
    // Reading an absent folder returns empty results and leaves the folder uncreated.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DiagnosticsQueueTest, WritesPrivateFilesInAPrivateFolder)
{
    queue.append(step(1));
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "events.json"), 0600u);
    ASSERT_EQ(queue.events().size(), 1u);

    ::chmod(folder.c_str(), 0755);
    queue.setInFlight({"AAAAAAAAAAAAAAAAAAAAAA", 1});
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "batch.json"), 0600u);
    queue.enqueue(report("a"));
    EXPECT_EQ(modeOf(folder / "reports.json"), 0600u);
}

TEST_F(DiagnosticsQueueTest, KeepsTheNewestFiveHundredAndLowersTheMarkByTheTrim)
{
    fill(499);
    // With 499 events and a mark of 10, the 500th append does not reach the cap, so the mark stays
    // unchanged.
    queue.setInFlight({"id", 10});
    queue.append(step(499));
    EXPECT_EQ(queue.events().size(), 500u);
    EXPECT_EQ(queue.inFlight(), (InFlight{"id", 10}));

    // The 501st event pushes out duration 0. One of the ten marked events has left, so the mark
    // drops to 9 and the front becomes duration 1.
    queue.append(step(500));
    const auto events = queue.events();
    ASSERT_EQ(events.size(), 500u);
    EXPECT_EQ(durationOf(events.front()), 1);
    EXPECT_EQ(durationOf(events.back()), 500);
    EXPECT_EQ(queue.inFlight(), (InFlight{"id", 9}));

    // A trim that takes the last sent event still queued takes the mark with it.
    queue.setInFlight({"id", 1});
    queue.append(step(501));
    EXPECT_EQ(queue.inFlight(), std::nullopt);
}

TEST_F(DiagnosticsQueueTest, AppendCleansAndRefusesBeforeWriting)
{
    // The duration of -3 is stored as 0 and the failure text is dropped, but the event itself is
    // kept.
    queue.append(DiagnosticEvent(SetupStep{SetupStep::Step::agent, SetupStep::Status::fail, -3, "Not A Code"}, diagnosticsNow()));
    const auto events = queue.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].setup()->durationS, 0);
    EXPECT_EQ(events[0].setup()->failure, std::nullopt);

    // Each of the three appends below is refused, so events.json must stay byte-identical, not
    // just equal in content.
    const auto before = readFile(folder / "events.json");
    queue.append(test::appEvent("com.tuser.notes", diagnosticsNow())); // personal
    queue.append(test::appEvent("Safari", diagnosticsNow()));          // refused by the sanitizer
    queue.append(DiagnosticEvent(*step(2).setup(), 0));                   // outside the time window
    EXPECT_EQ(readFile(folder / "events.json"), before);
}

TEST_F(DiagnosticsQueueTest, DamagedFilesReadAsEmptyAndAreReplacedOnTheNextWrite)
{
    fs::create_directories(folder);
    // events.json holds one valid entry and one incomplete entry, and it must read as empty, not
    // as one event. reports.json is cut off mid-object, and batch.json has no count.
    const std::vector<std::pair<const char*, const char*>> damaged = {
        {"events.json", R"([{"type":"setup","at":1,"step":"ready","status":"ok"},{"type":"setup"}])"},
        {"reports.json", "[{\"category\":"},
        {"batch.json", R"({"id":"x"})"},
    };
    for (const auto& [name, bytes] : damaged)
        writeFile(folder / name, bytes);
    EXPECT_TRUE(queue.events().empty());
    EXPECT_TRUE(queue.reports().empty());
    EXPECT_EQ(queue.inFlight(), std::nullopt);

    // Stripping an unreadable reports file leaves its bytes untouched, while removeReport rewrites
    // it as an empty array.
    queue.stripReportDiagnostics();
    EXPECT_EQ(readFile(folder / "reports.json"), "[{\"category\":");
    queue.removeReport(std::string("x"));
    EXPECT_EQ(readFile(folder / "reports.json"), "[]");
    // The next append replaces the damaged events.json with a file holding just the new event.
    queue.append(step(7));
    ASSERT_EQ(queue.events().size(), 1u);
    EXPECT_EQ(durationOf(queue.events()[0]), 7);
}

TEST_F(DiagnosticsQueueTest, DropFirstRemovesTheFrontAndTheMark)
{
    fill(2);
    queue.setInFlight({"id", 2});
    // Asking for more events than exist empties the array and deletes batch.json with it.
    queue.dropFirst(3);
    EXPECT_EQ(readFile(folder / "events.json"), "[]");
    EXPECT_FALSE(fs::exists(folder / "batch.json"));

    fill(3);
    queue.setInFlight({"id", 2});
    // Dropping nothing still deletes the mark while keeping all three events.
    queue.dropFirst(0);
    EXPECT_EQ(queue.events().size(), 3u);
    EXPECT_FALSE(fs::exists(folder / "batch.json"));

    // clearEvents deletes events.json itself rather than writing an empty array.
    queue.clearEvents();
    EXPECT_FALSE(fs::exists(folder / "events.json"));
    EXPECT_TRUE(queue.events().empty());
}

TEST_F(DiagnosticsQueueTest, DropAfterSendingRemovesOnlyEventsOfTheMarkedBatch)
{
    // After fill(500), the append below trims duration 0. The batch's 200 marked events are then
    // durations 1 to 199.
    fill(500);
    const InFlight sent{"batch-one", 200};
    queue.setInFlight(sent);
    // The 501st event arrives while the batch is in flight: the front moves, and the mark counts the 199 sent
    // events still queued.
    queue.append(step(9999));
    // Removes the 199 marked events that remain, leaving 301 events starting at duration 200.
    EXPECT_TRUE(queue.dropSent(sent));
    const auto kept = queue.events();
    ASSERT_EQ(kept.size(), 301u);
    EXPECT_EQ(durationOf(kept.front()), 200);
    EXPECT_EQ(durationOf(kept.back()), 9999);
    // The mark was consumed by the first dropSent, so repeating it removes nothing.
    EXPECT_FALSE(queue.dropSent(sent));
    fill(500);
    queue.append(step(9999));

    queue.setInFlight({"batch-two", 3});
    // The id does not match the stored mark, so nothing is removed even though the counts agree.
    EXPECT_FALSE(queue.dropSent({"batch-one", 3}));
    EXPECT_EQ(queue.events().size(), 500u);
    // Durations 1 to 3 are removed, so the front becomes duration 4 and the mark is gone.
    EXPECT_TRUE(queue.dropSent({"batch-two", 3}));
    EXPECT_EQ(queue.events().size(), 497u);
    EXPECT_EQ(durationOf(queue.events().front()), 4);
    EXPECT_EQ(queue.inFlight(), std::nullopt);
}

TEST_F(DiagnosticsQueueTest, ReportsAreReplacedByIdAndBounded)
{
    queue.enqueue(report("a", "first"));
    queue.enqueue(report(std::nullopt, "no id 1"));
    queue.enqueue(report("b"));
    // Reusing id "a" replaces the earlier "a" and moves it to the back, giving [no id 1, b, a
    // "second"].
    queue.enqueue(report("a", "second"));
    auto stored = queue.reports();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().text, "second");
    EXPECT_EQ(stored.front().id, std::nullopt);

    // A second report without an id replaces the first one without an id, so the count stays at 3.
    queue.enqueue(report(std::nullopt, "no id 2"));
    stored = queue.reports();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().text, "no id 2");

    queue.removeReport(std::nullopt);
    stored = queue.reports();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, "b");
    EXPECT_EQ(stored[1].id, "a");

    // The 21 reports r0 to r20 are added to [b, a] for 23 in total. The cap of 20 keeps the newest
    // ones, so b, a and r0 are dropped and r1 comes first.
    for (int i = 0; i < 21; ++i)
        queue.enqueue(report("r" + std::to_string(i)));
    stored = queue.reports();
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front().id, "r1");

    queue.stripReportDiagnostics();
    for (const auto& r : queue.reports()) {
        EXPECT_EQ(r.diagnostics, std::nullopt);
        EXPECT_EQ(r.text, "text");
    }
    // The diagnostics key disappears from the file itself, not only from the parsed reports.
    EXPECT_EQ(readFile(folder / "reports.json").find("diagnostics"), std::string::npos);
}

TEST_F(DiagnosticsQueueTest, TwoThreadsAppendingLoseNothing)
{
    // The barrier releases both threads together, so their appends overlap instead of running one
    // after the other.
    std::barrier start(2);
    const auto appendHundred = [&](std::int64_t offset) {
        start.arrive_and_wait();
        for (std::int64_t i = 0; i < 100; ++i)
            queue.append(step(offset + i));
    };
    std::thread a(appendHundred, 0);
    std::thread b(appendHundred, 1000);
    a.join();
    b.join();
    const auto events = queue.events();
    ASSERT_EQ(events.size(), 200u);
    std::set<std::int64_t> seen;
    for (const auto& event : events)
        seen.insert(durationOf(event));
    // The two threads use the duration ranges 0 to 99 and 1000 to 1099. Getting 200 distinct
    // values shows that no append was lost or duplicated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(DiagnosticsQueueTest, AKilledWriterLeavesTheOldFileWhole)
{
    fill(400);
    const auto before = queue.events();
    const auto size = readFile(folder / "events.json").size();
    // The file-size limit kills the child with SIGXFSZ at an exact byte of the new file.
    for (std::size_t limit = 0; limit < size; limit += size / 6 + 1) {
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            // The child uses its forked copy of the queue, and the append must exceed the limit
            // and trigger SIGXFSZ.
            queue.append(step(12345));
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "limit " << limit;
        // The parent's reading is unchanged, so the killed write never touched the old file in
        // place.
        EXPECT_EQ(queue.events(), before) << "limit " << limit;
    }
}

TEST_F(DiagnosticsQueueTest, AKillAnywhereInADropLosesNoEventAndSendsNoneUnderADeliveredId)
{
    // The delivered batch covers durations 0 to 3, and the loop below lists 4 to 9 as the events
    // that must survive.
    const InFlight delivered{"AAAAAAAAAAAAAAAAAAAAAA", 4};
    std::vector<std::int64_t> undelivered;
    for (std::int64_t i = delivered.count; i < 10; ++i)
        undelivered.push_back(i);
    const struct {
        const char* name;
        std::function<void(DiagnosticsQueue&)> drop;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {"dropSent", [&](DiagnosticsQueue& q) { q.dropSent(delivered); }, undelivered},
        {"dropFirst", [&](DiagnosticsQueue& q) { q.dropFirst(static_cast<std::size_t>(delivered.count)); },
         undelivered},
        {"clearEvents", [](DiagnosticsQueue& q) { q.clearEvents(); }, {}},
    };
    for (const auto& c : cases) {
        // The child is killed at the first change of a queue file, then at the second, and so on, until it
        // gets through.
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(c.name) + ", killed at change " + std::to_string(killAt));
            fill(10);
            queue.setInFlight(delivered);
            const pid_t child = ::fork();
            if (child == 0) {
                int changes = 0;
                // A separate queue with the change hook is used only in the child. The hook counts
                // file changes and raises SIGKILL at change number killAt.
                DiagnosticsQueue doomed(folder, {"tuser"}, [&](std::string_view) {
                    if (++changes == killAt)
                        ::raise(SIGKILL);
                });
                c.drop(doomed);
                ::_exit(0);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            // The only accepted outcomes are a clean exit or the planned SIGKILL; any other death
            // fails the test.
            ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));

            std::vector<std::int64_t> stored;
            for (const auto& event : queue.events())
                stored.push_back(durationOf(event));
            // Every event that was not delivered is still there, at the end and in order.
            ASSERT_GE(stored.size(), c.kept.size());
            EXPECT_TRUE(
                std::equal(c.kept.begin(), c.kept.end(), stored.end() - static_cast<std::ptrdiff_t>(c.kept.size())));
            // A mark that is left makes the next send repeat its batch under its id: it must still name
            // exactly the delivered events.
            if (const auto mark = queue.inFlight()) {
                EXPECT_EQ(*mark, delivered);
                ASSERT_GE(stored.size(), static_cast<std::size_t>(mark->count));
                for (std::int64_t i = 0; i < mark->count; ++i)
                    EXPECT_EQ(stored[static_cast<std::size_t>(i)], i);
            }
            // Once a child finishes without being killed, the result must be exact and the mark
            // gone, which ends the loop for this case.
            if (finished) {
                EXPECT_EQ(stored, c.kept);
                EXPECT_EQ(queue.inFlight(), std::nullopt);
                break;
            }
        }
    }
}

} // namespace
} // namespace amb
