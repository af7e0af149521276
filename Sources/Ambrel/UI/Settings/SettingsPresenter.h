#pragma once

#include "AmbVM/HostCapabilities.h"

#include <cstdint>
#include <string>

namespace amb::SettingsPresenter {

// A stepper's closed range.
struct Range {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    bool operator==(const Range&) const = default;
};

// What a stepper shows for a value, which may lie outside its range (a setting from another computer): the
// button toward the range moves one step toward it, the other is disabled.
struct Stepper {
    bool canDecrease = false;
    bool canIncrease = false;
    std::int64_t decreased = 0;
    std::int64_t increased = 0;
    bool operator==(const Stepper&) const = default;
};

inline constexpr Range sleepRange {0, 240};
inline constexpr std::int64_t sleepStep = 5;

// 2 … the host's cores (at least 2).
Range cores(const HostCapabilities& host);
// 4 … whole GiB − 4, counting a host below 9 GiB as 8.
Range memory(const HostCapabilities& host);
Stepper stepper(std::int64_t value, Range range, std::int64_t step);

std::string coresText(std::int64_t cores);
std::string memoryText(std::int64_t gigabytes);
std::string sleepText(std::int64_t minutes);
// A size on disk in decimal units ("12 KB", "1.5 GB"), as file managers count.
std::string fileSize(std::uint64_t bytes);

} // namespace amb::SettingsPresenter
