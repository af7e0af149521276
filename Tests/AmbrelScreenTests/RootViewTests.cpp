/*
 * Drives the root view in a real, shown and active window. It checks whether the welcome screen or
 * the sidebar is shown, Ctrl+digit navigation, the sidebar's counts, the error banner with its
 * Escape and copy actions, error announcements, and the queue of modal sheets. RootFixture builds
 * the view from injected factories that return empty widgets or dialogs named by kind, so a test
 * tells what is shown by its object name. Each test changes values on the model or the navigation,
 * or sends synthesized keys and clicks, and then reads the view back. spinUntil is used wherever
 * the change lands later in the event loop.
 */
#include "ScreenFixture.h"

#include "Ambrel/UI/Announcer.h"
#include "Ambrel/UI/ErrorBanner.h"
#include "Ambrel/UI/Presentation/HumanError.h"
#include "Ambrel/UI/Sidebar.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/SidebarNavItem.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

namespace amb::test {
namespace {

// The root view in a window of its own, shown and active, with stand-in sheets.
struct RootFixture : ScreenFixture {
    // Pass false to leave the window hidden and inactive. Keyboard tests need the default, because
    // QTest key clicks only reach the shortcuts of an active window.
    explicit RootFixture(bool show = true)
    {
        RootView::Parts parts;
        // Only findApps gets a screen factory. Every other screen has none, which is how the first
        // test sees an empty area for guest.
        parts.screens[Screen::findApps] = [](const ScreenContext&, QWidget* parent) {
            auto* screen = new QWidget(parent);
            screen->setObjectName("findApps");
            return screen;
        };
        parts.welcome = [](const ScreenContext&, QWidget* parent) {
            auto* screen = new QWidget(parent);
            screen->setObjectName("welcome");
            return screen;
        };
        parts.sheets.dockOffer = [](AppModel&, QWidget* parent) { return standIn("dockOffer", parent); };
        // Captures this so that each preset the view asks a sheet for is recorded in presets. A
        // test compares presets.back() with the model's current preset to prove a fresh dialog was
        // built for it.
        parts.sheets.report = [this](BetaModel&, ReportPreset preset, QWidget* parent) {
            presets.push_back(preset.id);
            return standIn("report", parent);
        };
        parts.sheets.betaOnboarding = [](BetaModel&, QWidget* parent) { return standIn("betaOnboarding", parent); };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Parented to window, which owns the view under Qt's parent rules. root stays valid for as
        // long as window lives.
        root = new RootView(*model, *model->session(), nav, false, parts, &window);
        layout->addWidget(root);
        window.resize(1120, 720);
        if (show) {
            window.show();
            QApplication::setActiveWindow(&window);
            // EXPECT rather than ASSERT, because an assertion cannot stop a constructor. A failed
            // wait is reported and the test still runs.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
    }

    // Object name of the dialog the sheets controller currently holds, as set by the factories
    // above, or an empty string when no sheet is up.
    std::string sheet() const
    {
        QDialog* dialog = root->sheets().dialog();
        return dialog ? dialog->objectName().toStdString() : "";
    }

    QWidget window;
    RootView* root = nullptr;
    std::vector<std::string> presets;
};

TEST(RootViewTest, TheTermsChooseBetweenTheWelcomeScreenAndTheSidebar)
{
    RootFixture fixture;
    // ScreenFixture accepts the terms and nav starts on findApps, so the sidebar and the findApps
    // screen show first.
    EXPECT_FALSE(fixture.root->showsWelcome());
    ASSERT_TRUE(fixture.root->sidebar());
    EXPECT_EQ(fixture.root->screenView()->objectName(), "findApps");

    // A screen without its own view yet shows an empty area; its row is there.
    fixture.nav.screen.set(Screen::guest);
    // guest has no factory here, so its view exists but carries no object name.
    ASSERT_TRUE(fixture.root->screenView());
    EXPECT_EQ(fixture.root->screenView()->objectName(), "");
    ASSERT_TRUE(fixture.root->sidebar()->row(Screen::guest));
    EXPECT_TRUE(fixture.root->sidebar()->row(Screen::guest)->fields().selected);
    EXPECT_FALSE(fixture.root->sidebar()->row(Screen::beta)) << "a release build lists no beta checklist";

    // previewWelcome forces the welcome screen even with the terms accepted. The sidebar is
    // destroyed, not merely hidden, so sidebar() returns null.
    fixture.nav.previewWelcome.set(true);
    EXPECT_TRUE(fixture.root->showsWelcome());
    EXPECT_FALSE(fixture.root->sidebar());
    fixture.nav.previewWelcome.set(false);
    // Revoking the terms alone also brings back the welcome screen.
    fixture.model->state.modify([](PersistedState& s) { s.acceptedPersonalUseTerms = false; });
    EXPECT_TRUE(fixture.root->showsWelcome());
    fixture.model->lastError.set("Could not open Pages: gone");
    EXPECT_FALSE(fixture.root->banner()) << "no banner over the welcome screen";
}

TEST(RootViewTest, CtrlDigitsSwitchScreensAndTheRowsCountKeptAndWaitingApps)
{
    RootFixture fixture;
    // Two Intel-only apps, none kept: findApps shows a badge of 2, and myApps shows a count of 0
    // rather than none. Keeping one moves it across, giving a count of 1 and a badge of 1.
    fixture.scanned({ScreenFixture::app("Intel", ArchClass::intelOnly), ScreenFixture::app("Other", ArchClass::intelOnly)});
    auto* myApps = fixture.root->sidebar()->row(Screen::myApps);
    auto* findApps = fixture.root->sidebar()->row(Screen::findApps);
    EXPECT_EQ(myApps->fields().count, 0) << "no app kept counts 0, not none";
    EXPECT_EQ(findApps->fields().badge, 2);
    // Matches the default bundle ID that ScreenFixture::app gives "Intel".
    fixture.keep("com.example.Intel");
    EXPECT_EQ(myApps->fields().count, 1);
    EXPECT_EQ(findApps->fields().badge, 1);

    // Ordered 3, 4, 1, 2 from the starting findApps screen, so every press changes the screen, and
    // the loop ends back on findApps for the Ctrl+5 check.
    const struct {
        Qt::Key key;
        Screen screen;
    } keys[] = {{Qt::Key_3, Screen::guest}, {Qt::Key_4, Screen::settings}, {Qt::Key_1, Screen::myApps},
                {Qt::Key_2, Screen::findApps}};
    for (const auto& k : keys) {
        QTest::keyClick(&fixture.window, k.key, Qt::ControlModifier);
        EXPECT_EQ(fixture.nav.screen.get(), k.screen) << k.key;
    }
    // This build lists no beta row, so Ctrl+5 leaves the screen unchanged.
    QTest::keyClick(&fixture.window, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(fixture.nav.screen.get(), Screen::findApps) << "Ctrl+5 is only the beta checklist's";
}

TEST(RootViewTest, EscapeClosesTheBannerAndClearsBothErrorsButNotUnderASheet)
{
    RootFixture fixture;
    fixture.model->lastErrorInserted.set({"Pages"});
    fixture.model->lastError.set("Could not keep Pages: no space");
    ErrorBanner* banner = fixture.root->banner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->message(), "Could not keep Pages: no space");

    // A new error replaces the text in place.
    fixture.model->lastError.set("Could not keep Numbers: no space");
    // The same banner pointer proves the text was replaced in the existing banner, not in a new
    // one.
    EXPECT_EQ(fixture.root->banner(), banner);
    EXPECT_EQ(banner->message(), "Could not keep Numbers: no space");

    // A pending Dock offer opens its sheet. Escape then goes to the window under that window-modal
    // sheet, and the banner must not react to it.
    fixture.model->dockOffer.set({MigratedApp {"com.example.a", "A", "", "", "", fixture.clock->now()}});
    ASSERT_EQ(fixture.sheet(), "dockOffer");
    QTest::keyClick(&fixture.window, Qt::Key_Escape);
    EXPECT_TRUE(fixture.model->lastError.get()) << "Escape belongs to the sheet";
    EXPECT_EQ(fixture.sheet(), "dockOffer");

    fixture.model->dockOffer.set({});
    // Clearing the offer takes the sheet down at once, with no event-loop wait.
    EXPECT_EQ(fixture.sheet(), "");
    QApplication::setActiveWindow(&fixture.window);
    // Reactivating the window and waiting until no modal widget is left lets the next Escape reach
    // the root view.
    ASSERT_TRUE(spinUntil([&] { return !QApplication::activeModalWidget(); }));
    QTest::keyClick(&fixture.window, Qt::Key_Escape);
    EXPECT_FALSE(fixture.model->lastError.get());
    // Escape clears the error on the session as well as the one on the model.
    EXPECT_FALSE(fixture.model->session()->lastError());
    // The banner goes away only after the event loop runs.
    EXPECT_TRUE(spinUntil([&] { return !fixture.root->banner(); }));
}

TEST(RootViewTest, CopyDetailsPutsTheSupportTextOnTheClipboard)
{
    RootFixture fixture;
    // Seeding the clipboard makes a click that copies nothing fail the comparison.
    QApplication::clipboard()->setText("before");
    fixture.model->lastError.set("<b>x</b> failed: EPERM");
    // Takes the first AxButton found in the banner as the copy button.
    auto* copy = fixture.root->banner()->findChild<AxButton*>();
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The clipboard gets HumanError::details of the raw error, markup included, not the banner's
    // displayed text.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), HumanError::details("<b>x</b> failed: EPERM"));
}

TEST(RootViewTest, EachNewErrorIsAnnouncedAlsoOverTheWelcomeScreen)
{
    ScreenFixture fixture;
    fixture.model->lastError.set("there before");
    // Empty parts and no window. Announcements do not depend on anything being shown.
    RootView root(*fixture.model, *fixture.model->session(), fixture.nav, false, {});
    EXPECT_EQ(root.announcer().count(), 0) << "the error the window starts with is no news";
    fixture.model->lastError.set("boom");
    // Setting the same text again is not new, so the count stays at 1.
    fixture.model->lastError.set("boom");
    EXPECT_EQ(root.announcer().count(), 1) << "the same error twice is one announcement";
    EXPECT_EQ(root.announcer().accessibleName().toStdString(), "Error: " + HumanError::summary("boom"));
    // Clearing the error announces nothing. The same text set after a clear counts again, bringing
    // the count to 2.
    fixture.model->lastError.set(std::nullopt);
    EXPECT_EQ(root.announcer().count(), 1);
    fixture.model->lastError.set("boom");
    EXPECT_EQ(root.announcer().count(), 2);

    fixture.model->state.modify([](PersistedState& s) { s.acceptedPersonalUseTerms = false; });
    ASSERT_TRUE(root.showsWelcome());
    fixture.model->lastError.set("bang");
    // Still announced while the welcome screen replaces the sidebar, bringing the count to 3.
    EXPECT_EQ(root.announcer().count(), 3);
}

// One sheet at a time, Dock offer first; a sheet closed by any means answers the model; the beta notice stays
// until nothing asks for it.
TEST(RootViewTest, SheetsTakeTurnsAndAnswerTheModelWhenClosed)
{
    RootFixture fixture;
    // Three requests are queued at once: the beta notice by preview, a report preset and a Dock
    // offer. The Dock offer is presented first.
    fixture.nav.previewSheet.set("betaOnboarding");
    fixture.model->reportPreset.set(ReportPreset {});
    fixture.model->dockOffer.set({MigratedApp {"com.example.a", "A", "", "", "", fixture.clock->now()}});
    ASSERT_EQ(fixture.sheet(), "dockOffer");
    EXPECT_TRUE(fixture.root->sheets().dialog()->windowModality() == Qt::WindowModal);

    // Rejecting the dialog clears the offer on the model. The report sheet follows only after the
    // event loop runs.
    fixture.root->sheets().dialog()->reject();
    EXPECT_TRUE(fixture.model->dockOffer->empty()) << "closed by Escape or the window manager: no offer";
    ASSERT_TRUE(spinUntil([&] { return fixture.sheet() == "report"; }));

    // A new preset is a new presentation.
    QDialog* first = fixture.root->sheets().dialog();
    // A fresh preset replaces the open report dialog, and its factory records the new preset's id.
    fixture.model->reportPreset.set(ReportPreset {});
    EXPECT_NE(fixture.root->sheets().dialog(), first);
    EXPECT_EQ(fixture.presets.back(), fixture.model->reportPreset.get()->id);
    // close, like reject, clears the request, so the report preset is gone.
    fixture.root->sheets().dialog()->close();
    EXPECT_FALSE(fixture.model->reportPreset.get());
    ASSERT_TRUE(spinUntil([&] { return fixture.sheet() == "betaOnboarding"; }));

    fixture.root->sheets().dialog()->reject();
    // Rejecting the beta notice brings it back while previewSheet still asks for it.
    ASSERT_TRUE(spinUntil([&] { return fixture.sheet() == "betaOnboarding"; })) << "the notice stays while it is due";
    // Once nothing asks for the notice, it goes at once and no sheet is left shown.
    fixture.nav.previewSheet.set(std::nullopt);
    EXPECT_EQ(fixture.sheet(), "");
    EXPECT_FALSE(fixture.root->sheets().shown());
}

} // namespace
} // namespace amb::test
