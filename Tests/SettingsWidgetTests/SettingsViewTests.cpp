/*
 * Exercises the settings screen and its cards over an AppModel built by ModelFixture. The steppers
 * are bounded by the host's cores and memory and write into the persisted settings. Preview mode
 * disables the controls that act at once, and the preview-sheet and review-scroll options are
 * checked. The diagnostics log, a shared-folders card with a scripted chooser and a language
 * picker that stores to defaults are covered too. Fixture fields such as host and preview must be
 * set before make(), which builds the model from them.
 */
#include "ModelFixture.h"

#include "Ambrel/App/LanguagePreference.h"
#include "Ambrel/UI/Settings/AxStepper.h"
#include "Ambrel/UI/Settings/DiagnosticsCard.h"
#include "Ambrel/UI/Settings/LanguageCard.h"
#include "Ambrel/UI/Settings/SettingToggle.h"
#include "Ambrel/UI/Settings/SettingsView.h"
#include "Ambrel/UI/Settings/SharedFoldersCard.h"
#include "Ambrel/UI/Settings/UninstallSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace amb::test {
namespace {

namespace fs = std::filesystem;

class SettingsViewTest : public ::testing::Test {
protected:
    // Builds a new model from the fixture's current fields and keeps it in model; the review test
    // calls it twice to hold two models at once.
    std::shared_ptr<AppModel> make()
    {
        model = fixture.make();
        return model;
    }

    ModelFixture fixture;
    std::shared_ptr<AppModel> model;
};

TEST_F(SettingsViewTest, SteppersShowTheHostsRangesAndEditTheSettings)
{
    // The host has 4 cores and 16 GiB, while the saved settings ask for 8 cores, more than the
    // host has.
    fixture.host.cpuCount = 4;
    fixture.host.memoryBytes = std::uint64_t(16) << 30;
    make();
    model->state.modify([](PersistedState& s) {
        s.settings.cpuCount = 8;
        s.settings.idleSuspendMinutes = 238;
    });
    SettingsView view(*model, *model->session(), std::nullopt);
    view.show();

    auto* cores = view.coresStepper();
    // The stepper shows the saved 8 and won't go higher; one decrease writes 7 straight into the
    // persisted settings.
    EXPECT_EQ(cores->valueText(), "8 cores");
    EXPECT_FALSE(cores->increaseButton()->isEnabled());
    cores->decreaseButton()->click();
    EXPECT_EQ(model->state->settings.cpuCount, 7);
    EXPECT_EQ(cores->valueText(), "7 cores");

    // From 238, one increase lands on 240, the top, where increase disables; two decreases from
    // there reach 230.
    view.sleepStepper()->increaseButton()->click();
    EXPECT_EQ(model->state->settings.idleSuspendMinutes, 240);
    EXPECT_FALSE(view.sleepStepper()->increaseButton()->isEnabled());
    view.sleepStepper()->decreaseButton()->click();
    view.sleepStepper()->decreaseButton()->click();
    EXPECT_EQ(view.sleepStepper()->valueText(), "230 min");
    // Fails only if increase is still enabled while memory is already 12 GB or more on this 16 GiB
    // host.
    EXPECT_FALSE(view.memoryStepper()->increaseButton()->isEnabled() && model->state->settings.memoryGB >= 12);
}

TEST_F(SettingsViewTest, ReadOnlyDisablesTheSwitchesThatActAtOnce)
{
    // Preview mode makes the screen read-only.
    fixture.preview = true;
    make();
    SettingsView view(*model, *model->session(), std::nullopt);
    view.show();
    EXPECT_FALSE(view.dockToggle()->switchButton()->isEnabled());
    EXPECT_FALSE(view.removeButton()->isEnabled());
    EXPECT_FALSE(view.updateButton()->isEnabled()) << "no updater in this build";
    EXPECT_EQ(view.updateButton()->toolTip(), "Updates arrive with the first public release.");
    EXPECT_EQ(view.simulationToggle(), nullptr) << "a host that cannot run the virtual Mac shows the chip";
    EXPECT_FALSE(view.debugWindowToggle()->switchButton()->isEnabled());
    EXPECT_EQ(view.debugWindowToggle()->findChildren<QLabel*>().back()->text(), "Not available in Simulation mode.");
    auto* language = view.languageCard();
    ASSERT_NE(language, nullptr);
    EXPECT_FALSE(language->picker()->isEnabled());
    auto* folders = view.sharedFoldersCard();
    ASSERT_NE(folders, nullptr);
    EXPECT_FALSE(folders->addButton()->isEnabled());
    // Counts the per-folder stop buttons by accessible name; the fixture's three shared folders
    // each have one, and all must be disabled.
    int stopButtons = 0;
    for (auto* button : folders->findChildren<QAbstractButton*>())
        if (button->accessibleName().startsWith("Stop sharing ")) {
            ++stopButtons;
            EXPECT_FALSE(button->isEnabled());
        }
    EXPECT_EQ(stopButtons, 3);
}

TEST_F(SettingsViewTest, PreviewSheetOpensTheNamedSheetOnly)
{
    make();
    // Only the named sheet opens; an unknown name opens none.
    for (const char* name : {"licenses", "uninstall", "other"}) {
        SettingsView view(*model, *model->session(), std::string(name));
        view.show();
        EXPECT_EQ(view.licensesSheet() != nullptr, std::string(name) == "licenses") << name;
        EXPECT_EQ(view.uninstallSheet() != nullptr, std::string(name) == "uninstall") << name;
        // The uninstall sheet fills in its plan after opening, so spinUntil waits for it.
        if (auto* sheet = qobject_cast<QDialog*>(view.uninstallSheet())) {
            EXPECT_TRUE(spinUntil([&] { return static_cast<UninstallSheet*>(sheet)->plan().has_value(); }));
        }
    }
}

// A review run asked to scroll to "diagnostics" brings the Diagnostics card's bottom edge to the bottom of the
// visible area once the screen has appeared; no id, an unknown one, or an ordinary run leave the screen at its top.
TEST_F(SettingsViewTest, ReviewScrollBringsTheDiagnosticsCardToTheBottomEdge)
{
    // Two models, one in preview mode and one ordinary, both kept alive by the returned pointers.
    fixture.preview = true;
    const auto review = make();
    fixture.preview = false;
    const auto ordinary = make();
    std::vector<std::unique_ptr<SettingsView>> still;
    // Three views that must stay at the top: review without an id, review with an unknown id, and
    // an ordinary run asking for diagnostics.
    for (auto [owner, id] : {std::pair {review, std::optional<std::string>()}, std::pair {review, std::optional<std::string>("nowhere")},
                             std::pair {ordinary, std::optional<std::string>("diagnostics")}})
        still.push_back(std::make_unique<SettingsView>(*owner, *owner->session(), std::nullopt, nullptr, id));
    SettingsView scrolled(*review, *review->session(), std::nullopt, nullptr, "diagnostics");
    for (auto* view : {still[0].get(), still[1].get(), still[2].get(), &scrolled}) {
        // At 900 by 500, the Diagnostics card starts below the visible area.
        view->resize(900, 500);
        view->show();
    }

    QWidget* viewport = scrolled.scrollArea()->viewport();
    const auto cardBottom = [&] {
        return scrolled.diagnostics()->mapTo(viewport, QPoint(0, scrolled.diagnostics()->height())).y();
    };
    ASSERT_GT(cardBottom(), viewport->height()) << "the card starts below the visible area";
    // spinUntil polls until the card's bottom edge equals the viewport height exactly.
    ASSERT_TRUE(spinUntil([&] { return cardBottom() == viewport->height(); }));
    // The others were shown first: had they scrolled, their turn would have come.
    for (const auto& view : still)
        EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsViewTest, DiagnosticsLogPanelAndCopy)
{
    make();
    DiagnosticsCard card(*model, *model->session());
    card.show();
    // The status joins its parts with a middle dot.
    EXPECT_TRUE(card.statusText().contains(" \u00b7 "));
    // An empty log leaves nothing to copy.
    model->log.set({});
    EXPECT_FALSE(card.copyButton()->isEnabled());
    card.logButton()->click();
    EXPECT_TRUE(card.showLog());
    // A note added while the log panel is shown enables Copy.
    model->note("first line");
    EXPECT_TRUE(card.copyButton()->isEnabled());
}

TEST_F(SettingsViewTest, SharedFoldersCardWithAScriptedPanel)
{
    make();
    // The three default folders and Projects are created; Music is not, so choosing it is refused.
    const fs::path home = Folders::home();
    for (const char* name : {"Documents", "Desktop", "Downloads", "Projects"})
        fs::create_directories(home / name);
    SharedFoldersCard card(*model);
    card.show();
    // Collects the visible labels that start with "~", the shared-folder rows shown relative to
    // home.
    auto rows = [&] {
        QStringList shown;
        for (auto* label : card.findChildren<QLabel*>())
            if (label->isVisibleTo(&card) && label->text().startsWith("~"))
                shown << label->text();
        return shown;
    };
    EXPECT_EQ(rows(), (QStringList{"~/Documents", "~/Desktop", "~/Downloads"}));
    // The defaults button stays hidden while the list equals the defaults.
    EXPECT_FALSE(card.defaultsButton()->isVisibleTo(&card));

    std::optional<fs::path> answer = home / "Music";
    // Replaces the folder panel with a script returning answer; an empty optional acts as a
    // cancel.
    card.panel = [&](QWidget*) { return answer; };
    card.chooseFolder();
    ASSERT_TRUE(card.refusal().has_value()) << "no such folder";
    answer.reset();
    card.chooseFolder();
    EXPECT_TRUE(card.refusal().has_value()) << "a cancelled panel keeps the refusal";
    answer = home / "Projects";
    card.chooseFolder();
    EXPECT_FALSE(card.refusal().has_value());
    EXPECT_TRUE(card.defaultsButton()->isVisibleTo(&card));
    // display shortens the home folder to "~" and leaves other paths as given.
    EXPECT_EQ(SharedFoldersCard::display(home.string()), "~");
    EXPECT_EQ(SharedFoldersCard::display("/srv/data"), "/srv/data");
}

TEST_F(SettingsViewTest, LanguagePickerStoresTheChoiceAndOffersARestart)
{
    make();
    LanguageCard card(*model);
    card.show();
    // Index 0 is the "Same as the system" entry.
    EXPECT_EQ(card.picker()->currentText(), "Same as the system");
    card.picker()->setCurrentIndex(card.picker()->findText("Deutsch"));
    // Qt emits activated only on a user's choice, not on setCurrentIndex, so the test emits it to
    // act like a pick.
    emit card.picker()->activated(card.picker()->currentIndex());
    // Choosing Deutsch stores ["de"] under the preference key; returning to index 0 removes the
    // key.
    EXPECT_EQ(model->world().defaults->value(LanguagePreference::key), nlohmann::json::array({"de"}));
    EXPECT_TRUE(card.changed());
    EXPECT_TRUE(card.restartButton()->isVisibleTo(&card));
    card.picker()->setCurrentIndex(0);
    emit card.picker()->activated(0);
    EXPECT_EQ(model->world().defaults->value(LanguagePreference::key), std::nullopt);
    // The restart offer stays visible after switching back to the system language.
    EXPECT_TRUE(card.restartButton()->isVisibleTo(&card));
}

} // namespace
} // namespace amb::test
