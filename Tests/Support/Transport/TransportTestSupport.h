#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace amb::test {

// Open descriptors and live threads of this process, from /proc.
int openDescriptorCount();
int threadCount();

// Polls `condition` until it holds or the time is up; returns its last value.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits until this process has no more descriptors and threads than before (readers and reapers end a moment
// after the connection has reported its end; under a sanitizer on a busy machine, a reader still handing out
// what it had read can take seconds).
::testing::AssertionResult returnsTo(int descriptors, int threads);

// Collects every log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
    // Waits for a line containing the text.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<std::string> lines_;
};

// The fixture agent program built beside the test program.
std::filesystem::path fixtureAgentPath();

} // namespace amb::test
