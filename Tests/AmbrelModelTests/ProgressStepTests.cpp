/*
 * Tests ProgressStep's percent arithmetic and the lines it prints. Percents are truncated, and a
 * total of zero or less gives -1 and prints nothing. Lines go out only at multiples of five, each
 * one once, even when several threads report the same download.
 */
#include "Ambrel/CLI/ProgressStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace amb {
namespace {

TEST(ProgressStepTest, PercentsAreTruncatedAndAnUnknownTotalHasNone)
{
    struct Case {
        std::int64_t received;
        std::int64_t total;
        int percent;
    };
    // 49 of 1000 is 4.9%, which truncates to 4. Totals of 0 and -1 both give -1.
    for (const Case& c : {Case {0, 1000, 0}, Case {49, 1000, 4}, Case {50, 1000, 5}, Case {999, 1000, 99},
                          Case {1000, 1000, 100}, Case {5, 0, -1}, Case {5, -1, -1}}) {
        SCOPED_TRACE(testing::Message() << c.received << "/" << c.total);
        EXPECT_EQ(ProgressStep::downloadPercent(c.received, c.total), c.percent);
    }
    // 0.0499 is 4.99%, which truncates to 4, just as download percents do.
    EXPECT_EQ(ProgressStep::installPercent(0.0499), 4);
    EXPECT_EQ(ProgressStep::installPercent(0.05), 5);
    EXPECT_EQ(ProgressStep::installPercent(1.0), 100);
}

TEST(ProgressStepTest, EachMultipleOfFiveIsPrintedOnceAcrossThreads)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    ProgressStep step("DOWNLOAD", [&](std::string_view line) {
        const std::lock_guard guard(mutex);
        lines.emplace_back(line);
    });
    std::vector<std::thread> threads;
    // Four threads each report every count from 0 to 10,000. After the sort, any line printed
    // twice would show up as two equal neighbours.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&step] {
            for (std::int64_t received = 0; received <= 10'000; ++received)
                step.download(received, 10'000);
        });
    for (auto& thread : threads)
        thread.join();
    // Ordered by arrival they may interleave; each value appears once.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
    // At most 21 lines fit: 0, 5, 10 and so on up to 100.
    EXPECT_LE(lines.size(), 21u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DOWNLOAD: 100%"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DOWNLOAD: 0%"), lines.end());

    std::vector<std::string> unknown;
    ProgressStep blind("DOWNLOAD", [&](std::string_view line) { unknown.emplace_back(line); });
    for (int i = 0; i < 100; ++i)
        blind.download(i, 0);
    EXPECT_TRUE(unknown.empty());
}

TEST(ProgressStepTest, OneThreadPrintsEveryStepInOrder)
{
    std::vector<std::string> lines;
    ProgressStep step("INSTALL", [&](std::string_view line) { lines.emplace_back(line); });
    // From one thread, 1001 fractions from 0 to 1 give exactly 21 lines in order, so index 13
    // holds 65%.
    for (int i = 0; i <= 1000; ++i)
        step.install(i / 1000.0);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.front(), "INSTALL: 0%");
    EXPECT_EQ(lines[13], "INSTALL: 65%");
    EXPECT_EQ(lines.back(), "INSTALL: 100%");
}

} // namespace
} // namespace amb
