/*
 * Table tests for LaunchPolicy: which of a launched app's guest windows to show, and which launch
 * failures count as still pending. The window helper fixes pid 500 and origin 0,0, so each row
 * varies only layer, visibility, size and attachment. In the rows, on-screen layer 0 windows win,
 * in their given order. Panels are shown only when there is no such window, and only when on
 * screen, at layer 1 to 24, at least 50 by 30 points and not attached.
 */
#include "Ambrel/Session/LaunchPolicy.h"

#include "AmbStream/Transport/ControlError.h"
#include "Support/GuestWindows.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace amb {
namespace {

// One row's window, in the table's order of what matters.
GuestWindow window(std::uint32_t id, std::int64_t layer, bool onScreen = true, double width = 400, double height = 300,
                   std::optional<std::uint32_t> attachedTo = std::nullopt)
{
    GuestWindow w = test::guestWindow(id, 500, WireRect{0, 0, width, height}, layer);
    w.isOnScreen = onScreen;
    w.attachedTo = attachedTo;
    return w;
}

// Reduces results to window IDs, so rows compare order as well as membership.
std::vector<std::uint32_t> ids(const std::vector<GuestWindow>& windows)
{
    std::vector<std::uint32_t> result;
    for (const auto& w : windows)
        result.push_back(w.windowID);
    return result;
}

struct PolicyCase {
    const char* name;
    std::vector<GuestWindow> windows;
    std::vector<std::uint32_t> shown;
};

TEST(LaunchPolicyTest, WindowsToShow)
{
    const PolicyCase cases[] = {
        {"empty list", {}, {}},
        {"off screen only", {window(1, 0, false), window(2, 3, false)}, {}},
        {"layer 0 beats a panel", {window(1, 3), window(2, 0)}, {2}},
        {"layer 0 beats a big panel", {window(1, 0, true, 10, 10), window(2, 5, true, 2000, 2000)}, {1}},
        {"order kept", {window(3, 0), window(1, 0), window(2, 0)}, {3, 1, 2}},
        {"off-screen layer 0 leaves panels", {window(1, 0, false), window(2, 24, true, 50, 30)}, {2}},
        {"layer 25 is too high", {window(1, 25, true, 50, 30)}, {}},
        {"negative layer", {window(1, -1, true, 500, 300)}, {}},
        {"attached sheet", {window(1, 3, true, 500, 300, 9)}, {}},
        {"49 points wide", {window(1, 3, true, 49, 300)}, {}},
        {"29 points high", {window(1, 3, true, 300, 29)}, {}},
        {"layer 1 panel", {window(1, 1, true, 50, 30), window(2, 2, false, 500, 500)}, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(LaunchPolicy::windowsToShow(c.windows)), c.shown) << c.name;
}

TEST(LaunchPolicyTest, OnlyATimeOutIsPending)
{
    // Only a ControlError whose code is "timeout" counts. A timeout message under another code, a
    // plain exception with that text, a closed channel or no exception at all do not.
    EXPECT_TRUE(LaunchPolicy::isPending(std::make_exception_ptr(ControlError("timeout", "no reply"))));
    EXPECT_FALSE(LaunchPolicy::isPending(std::make_exception_ptr(ControlError::closed())));
    EXPECT_FALSE(LaunchPolicy::isPending(std::make_exception_ptr(ControlError("failed", "timeout"))));
    EXPECT_FALSE(LaunchPolicy::isPending(std::make_exception_ptr(std::runtime_error("timeout"))));
    EXPECT_FALSE(LaunchPolicy::isPending(nullptr));
}

} // namespace
} // namespace amb
