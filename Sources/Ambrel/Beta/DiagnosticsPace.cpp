/*
 * Pace values live in the defaults store as seconds since 1970 and UTC day indices. allows only
 * reads them, and count updates them before a batch's request is made.
 */
#include "Ambrel/Beta/DiagnosticsPace.h"

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"
#include "Ambrel/App/DefaultsStore.h"

#include <cmath>
#include <exception>

namespace amb {
namespace {

constexpr double secondsPerDay = 86'400;

double secondsSince1970(Timestamp now) { return std::chrono::duration<double>(now.time_since_epoch()).count(); }

// Day index since 1970, so 172,800 seconds falls on day 2.
std::int64_t dayOf(double seconds) { return static_cast<std::int64_t>(std::floor(seconds / secondsPerDay)); }

} // namespace

double DiagnosticsPace::number(std::string_view key) const
{
    const auto value = defaults_ ? defaults_->value(key) : std::nullopt;
    return value && value->is_number() ? value->get<double>() : 0;
}

bool DiagnosticsPace::allows(Timestamp now) const
{
    const double seconds = secondsSince1970(now);
    if (seconds - number(lastBatchKey) < DiagnosticsSchema::minBatchInterval.count())
        return false;
    // A new day starts a fresh count, so the per-day cap is not checked.
    if (static_cast<std::int64_t>(number(dayKey)) != dayOf(seconds))
        return true;
    return number(dayCountKey) < static_cast<double>(DiagnosticsSchema::maxBatchesPerDay);
}

void DiagnosticsPace::count(Timestamp now) const
{
    if (!defaults_)
        return;
    const double seconds = secondsSince1970(now);
    const std::int64_t day = dayOf(seconds);
    // The count restarts at 1 on a new day, and on the same day 5 becomes 6.
    const auto counted = static_cast<std::int64_t>(number(dayKey)) == day ? static_cast<std::int64_t>(number(dayCountKey)) : 0;
    // A store that cannot be written paces nothing more; the batch is still sent once.
    try {
        defaults_->set(lastBatchKey, seconds);
        defaults_->set(dayKey, day);
        defaults_->set(dayCountKey, counted + 1);
    } catch (const std::exception&) {
    }
}

} // namespace amb
