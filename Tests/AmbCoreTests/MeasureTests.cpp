/*
 * Checks the summary statistics, the monotonic clock and the test pattern's layout constants.
 */
#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Measure/Stats.h"
#include "AmbCore/Measure/TestPatternSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace amb {
namespace {

// Uses nearest rank over the sorted samples. With {10, 20, 30, 40}, p 50 is rank 2 and gives 20, p
// 95 is rank ceil(3.8) = 4 and gives 40, and p 25 gives 10. Going by the rows, p below 0 and NaN
// clamp to the first value, p above 100 clamps to the last, and no samples give nullopt.
TEST(Stats, PercentileUsesNearestRank)
{
    const std::vector<double> four = {40, 10, 30, 20};
    std::vector<double> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 1.0);
    std::vector<double> ten(10);
    std::iota(ten.begin(), ten.end(), 1.0);
    struct Case {
        std::vector<double> samples;
        double p;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {{}, 50, std::nullopt},
        {{7}, 0, 7},
        {{7}, 99, 7},
        {four, 50, 20},
        {four, 95, 40},
        {four, 25, 10},
        {four, 0, 10},
        {four, -5, 10},
        {four, 100, 40},
        {four, 250, 40},
        {four, std::numeric_limits<double>::quiet_NaN(), 10},
        {hundred, 99, 99},
        {ten, 99, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stats::percentile(c.samples, c.p), c.expected) << "p " << c.p << " n " << c.samples.size();
}

// With an even count the median is the lower middle value: 2 for {1, 2, 3, 4}, not 2.5.
TEST(Stats, MedianTakesLowerMiddleAndMeanAddsInOrder)
{
    EXPECT_EQ(Stats::median(std::vector<double>{3, 1, 2}), 2);
    EXPECT_EQ(Stats::median(std::vector<double>{4, 1, 3, 2}), 2);
    EXPECT_EQ(Stats::median(std::vector<double>{1, 2, 3, 4, 5}), 3);
    EXPECT_EQ(Stats::median(std::vector<double>{}), std::nullopt);
    EXPECT_EQ(Stats::mean(std::vector<double>{1, 2, 3, 4}), 2.5);
    EXPECT_EQ(Stats::mean(std::vector<double>{}), std::nullopt);
}

TEST(MonoClock, NeverGoesBackwards)
{
    std::uint64_t last = MonoClock::nowNs();
    EXPECT_GT(last, 0u);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = MonoClock::nowNs();
        ASSERT_GE(now, last);
        last = now;
    }
}

// The barcode ends at barcodeX plus bits times cell width, which is 296. That end must stay inside
// the content width, and the square must end above the barcode.
TEST(TestPatternSpec, CounterCellsStayInsideContentAndBelowSquare)
{
    const double lastCellEnd = TestPatternSpec::barcodeX + TestPatternSpec::barcodeBits * TestPatternSpec::barcodeCell;
    EXPECT_EQ(lastCellEnd, 296);
    EXPECT_LT(lastCellEnd, TestPatternSpec::contentWidth);
    EXPECT_LT(TestPatternSpec::squareY + TestPatternSpec::squareSize, TestPatternSpec::barcodeY);
}

} // namespace
} // namespace amb
