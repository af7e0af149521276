/*
 * Helpers for transport tests: counting this process's descriptors and threads from /proc, polling
 * a condition with a deadline, catching log lines, and finding the fixture agent. returnsTo
 * combines the counters with polling, so a leak check can wait for reader and reaper threads to
 * end.
 */
#include "Support/Transport/TransportTestSupport.h"

#include "AmbCore/Support/Log.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <fstream>
#include <thread>

namespace amb::test {
namespace fs = std::filesystem;

namespace {
int countEntries(const char* folder)
{
    int count = 0;
    // Each entry of the /proc folder is one descriptor or one thread.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}
} // namespace

int openDescriptorCount()
{
    // The iterator's own descriptor is counted too; it is the same on every call.
    return countEntries("/proc/self/fd");
}

int threadCount()
{
    // The shared timer thread lives as long as the process; start it before anything is counted.
    TimerQueue::shared();
    // Without the earlier call, a timer thread started after the baseline would look like a leak.
    return countEntries("/proc/self/task");
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is checked once more at the deadline, so a late success still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

::testing::AssertionResult returnsTo(int descriptors, int threads)
{
    if (eventually([&] { return openDescriptorCount() <= descriptors && threadCount() <= threads; }, std::chrono::seconds(30)))
        return ::testing::AssertionSuccess();
    std::string names;
    // On failure, every live thread's name from /proc is added to the message to show what is
    // still running.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += " " + name;
    }
    return ::testing::AssertionFailure() << "descriptors " << openDescriptorCount() << " (was " << descriptors
                                         << "), threads " << threadCount() << " (was " << threads << "):" << names;
}

LogCapture::LogCapture()
{
    // Replaces the log's sink for as long as this object lives.
    Log::setSink([this](std::string_view line) {
        {
            std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        }
        // The notification is sent after the lock is released, so a woken waiter can take the lock
        // at once.
        added_.notify_all();
    });
}

LogCapture::~LogCapture()
{
    Log::setSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard guard(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& text) const
{
    std::lock_guard guard(mutex_);
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool LogCapture::waitFor(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(mutex_);
    // The predicate checks lines that are already present before waiting. It returns false only
    // when the timeout passes without a match.
    return added_.wait_for(guard, timeout, [&] {
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    });
}

fs::path fixtureAgentPath()
{
    // Resolved from this program's own executable, so it does not depend on the working folder.
    return fs::read_symlink("/proc/self/exe").parent_path() / "FixtureAgent";
}

} // namespace amb::test
