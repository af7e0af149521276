/*
 * Formats and parses timestamps as whole-second internet date-time text, with std::chrono calendar
 * types and fmt. `format` floors the time to seconds and to days and splits it into a date and a
 * time of day. `parse` checks the fixed character positions, validates each field, then turns any
 * offset into UTC and checks that the result fits a `Timestamp`.
 */
#include "AmbCore/Json/IsoDate.h"

#include <fmt/format.h>

namespace amb::IsoDate {
namespace {

using namespace std::chrono;

// Reads `count` decimal digits starting at `at`. The caller must keep the range inside the text,
// which `parse` does by checking the length first. Four digits at most, so the value fits an int.
std::optional<int> digits(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string format(Timestamp time)
{
    // `floor` rather than a plain cast, so earlier times round towards the past: half a second
    // before 1970 formats as 1969-12-31T23:59:59Z.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    // Because `day` is floored, `seconds - day` always lies in 0..86399 seconds.
    const hh_mm_ss clock{seconds - day};
    // Within the range of `Timestamp`, the year always has exactly four digits.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

std::optional<Timestamp> parse(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS then Z (20 characters) or ±HH:MM (25 characters).
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    // Fixed positions for the date and time separators. A lower-case "t" is accepted as well as
    // "T".
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    // A seconds field of 60 is refused, so a leap second such as "23:59:60" does not read.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Refuses impossible dates that the digit checks let through, such as 2023-02-29, month 13 or
    // day 00.
    if (!date.ok())
        return std::nullopt;
    int offsetMinutes = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z' && text[19] != 'z')
            return std::nullopt;
    } else {
        const char sign = text[19];
        const auto oh = digits(text, 20, 2), om = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || !oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        // E.g. "+02:00" gives 120 minutes, which are subtracted below, so 10:00+02:00 reads as
        // 08:00Z.
        offsetMinutes = (sign == '-' ? -1 : 1) * (*oh * 60 + *om);
    }
    const auto local = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
    const auto utc = local - minutes{offsetMinutes};
    // Timestamp counts nanoseconds in 64 bits (about 1678 to 2262); a date beyond that does not read.
    const auto limit = duration_cast<seconds>(Timestamp::duration::max()).count();
    if (utc.time_since_epoch().count() > limit || utc.time_since_epoch().count() < -limit)
        return std::nullopt;
    return Timestamp{utc};
}

} // namespace amb::IsoDate
