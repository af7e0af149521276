/*
 * Checks the Published value holder. observe calls the observer at once with the current value,
 * then again on every set, even an unchanged one, until the returned Subscription is cancelled or
 * destroyed. Further tests cover moving and cancelling subscriptions, and cancelling one observer
 * from inside another's notification. They also check that a subscription may outlive its value
 * and that modify notifies just once.
 */
#include "Ambrel/App/Published.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace amb::test {
namespace {

TEST(PublishedTest, ANewObserverGetsTheCurrentValueAtOnceThenEveryChange)
{
    Published<int> value(3);
    std::vector<int> seen;
    auto subscription = value.observe([&](const int& v) { seen.push_back(v); });
    value.set(4);
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int> {3, 4, 4}));
}

TEST(PublishedTest, ObserversReadTheNewValueFromTheOwner)
{
    Published<std::string> text("old");
    std::optional<std::string> readBack;
    // The observer reads through text.get(), so the new value must already be stored when
    // observers run.
    auto subscription = text.observe([&](const std::string&) { readBack = text.get(); });
    text.set("new");
    EXPECT_EQ(readBack, "new");
}

TEST(PublishedTest, ObservationEndsWithItsSubscription)
{
    Published<int> value;
    int calls = 0;
    {
        auto subscription = value.observe([&](const int&) { ++calls; });
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 2);

    // A moved subscription still holds the observation. The set that follows reaches the observer
    // once, and cancelling the target ends it.
    Subscription moved = value.observe([&](const int&) { ++calls; });
    Subscription target = std::move(moved);
    value.set(3);
    target.cancel();
    value.set(4);
    EXPECT_EQ(calls, 4);
}

TEST(PublishedTest, AnObserverCancelledDuringANotificationIsNotCalled)
{
    Published<int> value;
    std::vector<std::string> calls;
    Subscription second;
    auto first = value.observe([&](const int& v) {
        calls.push_back("first " + std::to_string(v));
        if (v == 1)
            second.cancel();
    });
    second = value.observe([&](const int& v) { calls.push_back("second " + std::to_string(v)); });
    value.set(1);
    // Both observers see 0 when they subscribe. On set(1) the first cancels the second before the
    // second's turn, so "second 1" never appears.
    EXPECT_EQ(calls, (std::vector<std::string> {"first 0", "second 0", "first 1"}));
}

TEST(PublishedTest, ASubscriptionMayOutliveItsValue)
{
    Subscription subscription;
    {
        Published<int> value;
        subscription = value.observe([](const int&) {});
    }
    subscription.cancel();
}

TEST(PublishedTest, ModifyChangesInPlaceAndNotifiesOnce)
{
    Published<std::vector<int>> list;
    int calls = 0;
    auto subscription = list.observe([&](const std::vector<int>&) { ++calls; });
    list.modify([](std::vector<int>& items) { items.push_back(7); });
    EXPECT_EQ(list.get(), std::vector<int> {7});
    // Two calls in all: one at subscription and one for the whole modify.
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace amb::test
