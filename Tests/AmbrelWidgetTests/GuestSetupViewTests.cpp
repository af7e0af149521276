/*
 * Tests of the guest setup screen, built from a fixture's model, its session and a Navigation that
 * starts on the guest screen. Each test reads what the view would show through its visible labels
 * and buttons. The helpers search every QLabel or AxButton child and keep only those visible
 * relative to the view, so text in hidden parts of the layout does not count even though the view
 * is never shown unless a shot is asked for. After changing a Navigation flag or the model's
 * staged guest tools version, each test calls rebuild() before reading the view again.
 */
#include "AmbrelModelTests/ModelFixture.h"

#include "Ambrel/App/Navigation.h"
#include "Ambrel/UI/Setup/GuestSetupView.h"
#include "Ambrel/UI/Theme/AxButton.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace amb::test {
namespace {

// Collects the text of each label that would be visible once the view is shown. isVisibleTo also
// works on a view that was never shown, so these tests need no window on screen.
std::vector<std::string> labels(const QWidget& view)
{
    std::vector<std::string> texts;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view))
            texts.push_back(label->text().toStdString());
    return texts;
}

// Returns the first visible button whose text matches exactly, or null when none does. This lets a
// test both find a button and assert that it is absent.
const AxButton* buttonNamed(const QWidget& view, const std::string& title)
{
    for (const AxButton* button : view.findChildren<AxButton*>())
        if (button->text().toStdString() == title && button->isVisibleTo(&view))
            return button;
    return nullptr;
}

// Only an exact match counts: a label holding a longer sentence that contains the text is not a
// match.
bool shows(const QWidget& view, const std::string& text)
{
    const auto all = labels(view);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Saves what the screen shows when AMB_SETUP_SHOT names a folder (a look under Xvfb).
void keepShot(QWidget& view, const char* name)
{
    // Without the variable the view is neither shown nor grabbed, so ordinary runs stay
    // windowless. With it, the picture is saved as folder/name.png.
    if (const char* folder = std::getenv("AMB_SETUP_SHOT")) {
        view.show();
        QApplication::processEvents();
        view.grab().save(QString("%1/%2.png").arg(folder, name));
    }
}

// With the model as the fixture makes it, the view is in Simulation mode. The card, the computer's
// checks and an enabled start button show, Sleep is present but disabled, and the download step is
// hidden.
TEST(GuestSetupViewTest, SimulationShowsTheCardTheChecksAndAStartButton)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    Navigation nav(Screen::guest);
    GuestSetupView view(*model, *model->session(), nav);
    view.resize(1100, 760);
    keepShot(view, "setup-simulation");
    EXPECT_TRUE(shows(view, "This computer can’t run the virtual Mac, so Ambrel runs in Simulation mode here."));
    EXPECT_TRUE(shows(view, "Simulation mode"));
    // The section label is drawn in capitals.
    EXPECT_TRUE(shows(view, "THIS COMPUTER"));
    EXPECT_TRUE(shows(view, "Apple silicon"));
    EXPECT_FALSE(buttonNamed(view, "Turn off Simulation mode"));
    const AxButton* start = buttonNamed(view, "Start the virtual Mac");
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->isEnabled());
    const AxButton* sleep = buttonNamed(view, "Sleep");
    ASSERT_TRUE(sleep);
    EXPECT_FALSE(sleep->isEnabled());
    EXPECT_FALSE(shows(view, "Download macOS 27 from Apple"));
}

TEST(GuestSetupViewTest, TheReviewOfTheStepsShowsThemEvenInSimulation)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    Navigation nav(Screen::guest);
    GuestSetupView view(*model, *model->session(), nav);
    // The preview flag makes the view show the setup steps, with their progress and a background
    // button, in place of the Simulation card. rebuild() makes the view read the flag again.
    nav.previewSetupSteps.set(true);
    view.rebuild();
    view.resize(1100, 760);
    keepShot(view, "setup-steps-preview");
    EXPECT_TRUE(shows(view, "Download macOS 27 from Apple"));
    EXPECT_TRUE(shows(view, "Official restore image from Apple’s servers · done"));
    EXPECT_TRUE(shows(view, "62%"));
    EXPECT_TRUE(shows(view, "You can keep using your computer."));
    EXPECT_FALSE(shows(view, "Simulation mode"));
    EXPECT_FALSE(buttonNamed(view, "Start the virtual Mac for setup"));
    ASSERT_TRUE(buttonNamed(view, "Continue in the background"));
    // buttonNamed returns a const pointer, so a cast is needed to click. The click moves
    // navigation to the My Apps screen.
    const_cast<AxButton*>(buttonNamed(view, "Continue in the background"))->click();
    EXPECT_EQ(nav.screen.get(), Screen::myApps);
}

TEST(GuestSetupViewTest, TheGuestToolsCardShowsOnlyWithAStagedVersion)
{
    ModelFixture fixture;
    const auto model = fixture.make();
    Navigation nav(Screen::guest);
    GuestSetupView view(*model, *model->session(), nav);
    // The string must match the label exactly, curly quotes and arrow included.
    const std::string ready = "Ambrel Guest Tools 1.10 is ready. In the virtual Mac’s window, open “My Shared Files” → "
                              "“Ambrel” and double-click “Ambrel Guest Tools”.";
    EXPECT_FALSE(shows(view, ready));
    // Staging version 1.10 in the model is what makes the ready text appear after the rebuild.
    model->guestToolsUpdate.set("1.10");
    view.rebuild();
    EXPECT_TRUE(shows(view, ready));
}

} // namespace
} // namespace amb::test
