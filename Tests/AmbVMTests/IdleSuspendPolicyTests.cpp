#include "AmbVM/IdleSuspendPolicy.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using namespace std::chrono;

const Timestamp start = sys_days{2026y / June / 1} + 12h;

TEST(IdleSuspendPolicy, ShouldSuspend)
{
    struct Case {
        const char* name;
        std::int64_t idleMinutes;
        std::int64_t windows;
        duration<double> sinceActivity;
        bool expected;
    };
    const Case cases[] = {
        {"rule off", 0, 0, hours(48), false},
        {"negative minutes", -5, 0, hours(48), false},
        {"just short of a minute", 1, 0, milliseconds(59900), false},
        {"exactly a minute", 1, 0, seconds(60), true},
        {"well past", 10, 0, minutes(11), true},
        {"open window", 1, 1, hours(48), false},
        {"clock set back", 1, 0, -minutes(5), false},
    };
    for (const Case& c : cases) {
        IdleSuspendPolicy policy(c.idleMinutes, start);
        policy.setOpenWindows(c.windows, start);
        const auto now = start + duration_cast<system_clock::duration>(c.sinceActivity);
        EXPECT_EQ(policy.shouldSuspend(now), c.expected) << c.name;
    }
}

TEST(IdleSuspendPolicy, WindowCountChangesAreActivity)
{
    IdleSuspendPolicy policy(1, start);
    EXPECT_EQ(policy.lastActivity(), start);
    EXPECT_EQ(policy.openWindows(), 0);

    policy.setOpenWindows(2, start + 10s);
    EXPECT_EQ(policy.lastActivity(), start + 10s);
    // The same count again is no activity.
    policy.setOpenWindows(2, start + 20s);
    EXPECT_EQ(policy.lastActivity(), start + 10s);

    // Closing the last window starts the idle time afresh.
    policy.setOpenWindows(0, start + 100s);
    EXPECT_FALSE(policy.shouldSuspend(start + 159s));
    EXPECT_TRUE(policy.shouldSuspend(start + 160s));

    policy.noteActivity(start + 200s);
    EXPECT_FALSE(policy.shouldSuspend(start + 259s));

    // A negative count differs from 0 but is stored as 0.
    policy.setOpenWindows(-1, start + 300s);
    EXPECT_EQ(policy.lastActivity(), start + 300s);
    EXPECT_EQ(policy.openWindows(), 0);
}

TEST(IdleSuspendPolicy, ClockSetBackAfterActivity)
{
    IdleSuspendPolicy policy(1, start);
    policy.noteActivity(start + hours(1));
    // The wall clock jumps back an hour: the last activity now lies in the future.
    EXPECT_FALSE(policy.shouldSuspend(start + 2min));
    EXPECT_TRUE(policy.shouldSuspend(start + hours(1) + 1min));
}

TEST(IdleSuspendPolicy, EqualityCoversAllFields)
{
    IdleSuspendPolicy a(10, start);
    IdleSuspendPolicy b(10, start);
    EXPECT_EQ(a, b);
    b.setOpenWindows(1, start);
    EXPECT_NE(a, b);
    b = a;
    b.idleMinutes = 5;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace amb
