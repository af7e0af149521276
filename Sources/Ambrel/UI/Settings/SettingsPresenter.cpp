/*
 * Turns host facts and setting values into the ranges, stepper states and labels the settings
 * screen shows.
 */
#include "Ambrel/UI/Settings/SettingsPresenter.h"

#include "AmbCore/Support/Localization.h"

#include <algorithm>

namespace amb::SettingsPresenter {

// A host reporting 1 or 0 CPUs still gets {2, 2}, so the range is never empty.
Range cores(const HostCapabilities& host) { return {2, std::max<std::int64_t>(2, host.cpuCount)}; }

Range memory(const HostCapabilities& host)
{
    // Shifting by 30 gives whole GiB, rounded down. For example, a 16 GiB host gives {4, 12}, a 9
    // GiB host gives {4, 5}, and a 6 GiB host counts as 8 and gives {4, 4}.
    const auto gigabytes = std::int64_t(host.memoryBytes >> 30);
    return {4, (gigabytes >= 9 ? gigabytes : 8) - 4};
}

// Each neighbour is clamped only on its own side. Value 1 in {2, 8} with step 1 gives canDecrease
// false, canIncrease true and increased 2. Value 10 in {2, 8} gives decreased 9, one step toward
// the range.
Stepper stepper(std::int64_t value, Range range, std::int64_t step)
{
    return {value > range.lower, value < range.upper, std::max(range.lower, value - step),
            std::min(value + step, range.upper)};
}

std::string coresText(std::int64_t cores) { return L("{} cores", cores); }

std::string memoryText(std::int64_t gigabytes) { return L("{} GB", gigabytes); }

// A sleep of 0 minutes means never suspending, so it reads "never" rather than "0 min".
std::string sleepText(std::int64_t minutes) { return minutes == 0 ? L("never") : L("{} min", minutes); }

std::string fileSize(std::uint64_t bytes)
{
    if (bytes < 1000)
        return L("{} bytes", bytes);
    double value = double(bytes) / 1000;
    int unit = 0;
    // The 999.95 threshold moves up a unit before one-decimal rounding would print "1000.0". For
    // example, 999,960 bytes is 999.96 KB and becomes "1.0 MB". The cap at unit 3 keeps anything
    // larger in TB.
    while (value >= 999.95 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    // Whole kilobytes; one decimal above.
    const std::string number = unit == 0 ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
    switch (unit) {
    case 0:
        return L("{} KB", number);
    case 1:
        return L("{} MB", number);
    case 2:
        return L("{} GB", number);
    default:
        return L("{} TB", number);
    }
}

} // namespace amb::SettingsPresenter
