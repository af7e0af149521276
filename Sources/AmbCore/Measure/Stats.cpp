/*
 * Computes simple summaries of sample lists: nearest-rank percentiles over a sorted copy, the
 * median as the 50th percentile and the arithmetic mean; each returns nothing for an empty list.
 */
#include "AmbCore/Measure/Stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace amb::Stats {

std::optional<double> percentile(std::span<const double> samples, double p)
{
    if (samples.empty())
        return std::nullopt;
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    // Example: five samples with p = 50 give rank ceil(2.5) = 3 and index 2, the middle one; four
    // samples give rank 2, the lower middle.
    const double rank = std::ceil((p / 100.0) * n);
    // NaN and out-of-range ranks clamp too, so no p can index outside the list.
    size_t index = 0;
    if (rank >= n)
        index = sorted.size() - 1;
    else if (rank >= 2)
        index = static_cast<size_t>(rank) - 1;
    return sorted[index];
}

std::optional<double> median(std::span<const double> samples)
{
    return percentile(samples, 50);
}

std::optional<double> mean(std::span<const double> samples)
{
    if (samples.empty())
        return std::nullopt;
    double sum = 0.0;
    for (const double sample : samples)
        sum += sample;
    return sum / static_cast<double>(samples.size());
}

} // namespace amb::Stats
