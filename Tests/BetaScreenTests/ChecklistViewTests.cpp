/*
 * Drives a BetaChecklistView built on the BetaFixture's model and beta. The tests change the kept
 * apps through the persisted state, click buttons and read back labels, chips and stored answers.
 * A row is found by the object name "row:" plus its step id, and its controls by names such as
 * "works", "problem" or "change". The view rebuilds from the event loop, so each change is
 * followed by settle before anything is read.
 */
#include "BetaFixture.h"

#include "Ambrel/UI/Beta/BetaChecklistView.h"
#include "Ambrel/UI/Beta/ChecklistPresenter.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/Symbol.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

namespace amb {
namespace {

using test::spinUntil;

MigratedApp kept(std::string bundleID, std::string name)
{
    MigratedApp app;
    app.bundleID = std::move(bundleID);
    app.name = std::move(name);
    return app;
}

struct ChecklistViewTest : testing::Test, test::BetaFixture {
    // Base classes are built before members, so the fixture's model and beta already exist when
    // this member is initialised.
    std::unique_ptr<BetaChecklistView> view = std::make_unique<BetaChecklistView>(*model, *beta);

    ChecklistViewTest()
    {
        view->resize(1000, 800);
        view->show();
    }
    void keep(std::vector<MigratedApp> apps)
    {
        // Replaces the whole kept list, then settles so the rebuilt rows exist before the caller
        // looks for them.
        model->state.modify([&](PersistedState& state) { state.migrated = std::move(apps); });
        settle();
    }
    // Rebuilds run from the event loop.
    void settle() { QCoreApplication::processEvents(); }
    // Returns nullptr when the step has no row, as for per-app steps while no app is kept.
    QWidget* row(const std::string& id) { return view->findChild<QWidget*>(QString::fromStdString("row:" + id)); }
    AxButton* control(const std::string& id, const char* name)
    {
        QWidget* found = row(id);
        return found ? found->findChild<AxButton*>(name) : nullptr;
    }
    // Reads the accessible name of the row's "status" label, which holds the status wording such
    // as "Works" or "Waiting"; the row and label must exist.
    std::string statusOf(const std::string& id) { return row(id)->findChild<QLabel*>("status")->accessibleName().toStdString(); }
    std::string text(const char* name) { return view->findChild<QLabel*>(name)->text().toStdString(); }
};

TEST_F(ChecklistViewTest, WithoutKeptAppsTheAppsCardAsksForOne)
{
    // With no app kept, only the six setup steps count; keeping one app raises the total to 19.
    EXPECT_EQ(text("progressText"), "0 of 6 steps");
    // With room to spare the bar is as wide as it may be, before the spacer takes any.
    view->resize(800, 800);
    settle();
    EXPECT_EQ(view->findChild<QWidget*>("progressBar")->width(), 320);
    EXPECT_NE(view->findChild<QLabel*>("noApps"), nullptr);
    EXPECT_EQ(view->findChild<QComboBox*>("appPicker"), nullptr);
    EXPECT_EQ(view->findChild<StatusChip*>("verdictChip"), nullptr);
    EXPECT_EQ(view->findChild<StatusChip*>("diagnosticsChip")->accessibleName().toStdString(), "Diagnostics off");
    for (const auto& step : BetaChecklist::setupSteps())
        EXPECT_NE(row(std::string(step.id)), nullptr) << step.id;
    // Per-app steps such as typing get no row until an app is kept.
    EXPECT_EQ(row("typing"), nullptr);
}

TEST_F(ChecklistViewTest, AnAnswerShowsAtOnceAndChangeTakesItBack)
{
    keep({kept("com.example.editor", "Editor")});
    // After the notice is acknowledged, the diagnostics chip reads "Diagnostics on".
    beta->acknowledgeNotice();
    settle();
    EXPECT_EQ(view->findChild<StatusChip*>("diagnosticsChip")->accessibleName().toStdString(), "Diagnostics on");
    EXPECT_EQ(text("progressText"), "1 of 19 steps");
    EXPECT_EQ(view->findChild<StatusChip*>("verdictChip")->accessibleName().toStdString(), "In progress");
    ASSERT_NE(control("typing", "works"), nullptr);
    // Typing offers no "Not needed" button, while activation does.
    EXPECT_EQ(control("typing", "notNeeded"), nullptr);
    EXPECT_NE(control("activation", "notNeeded"), nullptr);

    // After an answer, the row swaps its answer buttons for "change" and the count rises by one,
    // here from 1 to 2.
    control("typing", "works")->click();
    settle();
    EXPECT_EQ(statusOf("typing"), "Works");
    EXPECT_EQ(control("typing", "works"), nullptr);
    ASSERT_NE(control("typing", "change"), nullptr);
    // The rebuilt rows are on screen at once, not only in the widget tree.
    EXPECT_TRUE(control("typing", "change")->isVisible());
    EXPECT_TRUE(row("mac")->isVisible());
    EXPECT_EQ(text("progressText"), "2 of 19 steps");

    // "Change" clears the answer, so the step shows Waiting and the answer buttons again.
    control("typing", "change")->click();
    settle();
    EXPECT_EQ(statusOf("typing"), "Waiting");
    EXPECT_NE(control("typing", "works"), nullptr);
}

TEST_F(ChecklistViewTest, ProblemStoresTheAnswerAndAsksForAReportNamingTheAppAndStep)
{
    keep({kept("com.example.editor", "Editor")});
    // A problem answer is stored, sets a report preset naming the app and the step, and turns the
    // verdict to "Has problems".
    control("save", "problem")->click();
    settle();
    ASSERT_TRUE(model->reportPreset.get());
    EXPECT_EQ(model->reportPreset.get()->topic, ReportTopic::appDoesNotWork);
    EXPECT_EQ(model->reportPreset.get()->text, "Editor — Save a document: ");
    EXPECT_EQ(beta->stored().checklist.apps.at("com.example.editor").at("save").value, BetaAnswer::Value::problem);
    EXPECT_EQ(view->findChild<StatusChip*>("verdictChip")->accessibleName().toStdString(), "Has problems");

    // The first preset's id is kept to show that the report button makes a new preset instead of
    // reusing it.
    const std::string first = model->reportPreset.get()->id;
    view->findChild<AxButton*>("report")->click();
    ASSERT_TRUE(model->reportPreset.get());
    EXPECT_EQ(model->reportPreset.get()->topic, ReportTopic::other);
    EXPECT_EQ(model->reportPreset.get()->text, "");
    EXPECT_NE(model->reportPreset.get()->id, first);
}

TEST_F(ChecklistViewTest, APickedAppThatIsNoLongerKeptFallsBackToTheFirst)
{
    keep({kept("com.a", "Alpha"), kept("com.b", "Beta App")});
    auto* picker = view->findChild<QComboBox*>("appPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText().toStdString(), "Alpha");
    picker->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so it is emitted by hand to run the view's handler
    // as a user's choice would.
    emit picker->activated(1);
    settle();
    control("typing", "works")->click();
    settle();
    // The answer is stored under the picked app's bundle ID.
    EXPECT_EQ(beta->stored().checklist.apps.count("com.b"), 1u);
    EXPECT_EQ(view->findChild<QComboBox*>("appPicker")->currentText().toStdString(), "Beta App");

    // Once the picked app is no longer kept, the picker falls back to the first kept app, whose
    // typing step is still unanswered.
    keep({kept("com.a", "Alpha")});
    EXPECT_EQ(view->findChild<QComboBox*>("appPicker")->currentText().toStdString(), "Alpha");
    EXPECT_EQ(statusOf("typing"), "Waiting");
}

TEST(ChecklistSymbolsTest, EverySymbolTheBetaScreensDrawExists)
{
    using S = BetaChecklist::Status;
    // Covers each status variant: three answered values, plus waiting, recorded and failed.
    for (const S& status : {S {S::answered {BetaAnswer::Value::works}}, S {S::answered {BetaAnswer::Value::problem}},
                            S {S::answered {BetaAnswer::Value::skipped}}, S {S::waiting {}}, S {S::recorded {}},
                            S {S::failed {}}})
        EXPECT_TRUE(Symbol::exists(QString::fromStdString(ChecklistPresenter::statusIcon(status).symbol)));
    // These are symbol names the beta screens use directly, not through a status.
    for (const char* name : {"checklist", "calendar", "exclamationmark.bubble"})
        EXPECT_TRUE(Symbol::exists(name)) << name;
}

} // namespace
} // namespace amb
