#pragma once

#include <optional>
#include <span>

namespace amb::Stats {

// Nearest-rank percentile (no interpolation); p in percent, clamped to the first and last sample.
// Nothing for an empty list.
std::optional<double> percentile(std::span<const double> samples, double p);
// The lower middle sample for an even count.
std::optional<double> median(std::span<const double> samples);
std::optional<double> mean(std::span<const double> samples);

} // namespace amb::Stats
