/*
 * Tests afterFirstFrame, which runs its work once for a widget. The work runs after the widget's
 * first paint, or after the fallback delay if it never paints, and never if the widget is
 * destroyed first.
 */
#include "Ambrel/UI/FirstFrame.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

namespace amb {
namespace {

using namespace std::chrono_literals;

TEST(FirstFrame, TheWorkRunsOnceAfterTheWindowWasDrawn)
{
    QWidget window;
    window.resize(200, 100);
    int painted = 0;
    int ran = 0;
    int paintedWhenRun = -1;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Counts Paint events and returns false, so painting goes on.
            count += event->type() == QEvent::Paint;
            return false;
        }
    } counter(painted);
    window.installEventFilter(&counter);
    window.show();
    // A long fallback, so only the drawn frame can start the work here.
    afterFirstFrame(window, [&] { paintedWhenRun = painted, ++ran; }, 60s);
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran > 0; }, 10000));
    EXPECT_GE(paintedWhenRun, 1);
    // Hiding and showing again paints again but does not rerun the work.
    window.hide();
    window.show();
    QTest::qWait(50);
    EXPECT_EQ(ran, 1);
}

TEST(FirstFrame, AWindowNeverExposedGetsTheWorkAtTheLatest)
{
    QWidget window;
    // winId creates a native window without showing it, so no paint comes and only the 20 ms
    // fallback can run the work.
    window.winId();
    int ran = 0;
    afterFirstFrame(window, [&] { ++ran; }, 20ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(ran, 1);
}

TEST(FirstFrame, NothingRunsOnceTheWindowIsGone)
{
    int ran = 0;
    {
        auto window = std::make_unique<QWidget>();
        window->winId();
        afterFirstFrame(*window, [&] { ++ran; }, 20ms);
    }
    // 100 ms is well past the 20 ms fallback of the destroyed widget.
    QTest::qWait(100);
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace amb
