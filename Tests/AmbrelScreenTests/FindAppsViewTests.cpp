/*
 * Drives FindAppsView over a fixture model after a scan of five sample apps, one of them kept.
 * Tests click rows, use the accessible toggle, press the pinned header's select-all, switch the
 * show-all filter, and set busy and read-only states. They check the model's selected set, the
 * keep button and the listed rows. Each row of the view's rows model is either an app or a group
 * header. The helpers find an app's row by its path "/Applications/<name>.app".
 */
#include "ScreenFixture.h"

#include "Ambrel/UI/AppRowModel.h"
#include "Ambrel/UI/FindAppsView.h"
#include "Ambrel/UI/GroupHeader.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

namespace amb::test {
namespace {

struct FindAppsFixture : ScreenFixture {
    FindAppsFixture()
    {
        // Shown and exposed before any click, because clicks are placed using the rows' on-screen
        // rectangles.
        view = std::make_unique<FindAppsView>(*model);
        view->resize(900, 900);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void scanTheUsualApps()
    {
        // Three Intel-only apps, one 32-bit and one universal. The "<b>x</b>" name checks that
        // markup in a name is shown as plain text.
        scanned({app("Intel", ArchClass::intelOnly), app("Kept", ArchClass::intelOnly),
                 app("Aged", ArchClass::legacy32bit), app("Both", ArchClass::universal),
                 app("<b>x</b>", ArchClass::intelOnly)});
        keep("com.example.Kept");
        // A zero wait processes pending events, so the view has applied the scan before a test
        // reads it.
        QTest::qWait(0);
    }

    QRect rowRect(const std::string& name) const
    {
        // rowOf gives a negative row for an unknown path; the expectation names the app when that
        // happens.
        const int row = view->rows().rowOf("/Applications/" + name + ".app");
        EXPECT_GE(row, 0) << name;
        return view->list()->visualRect(view->rows().index(row));
    }

    void click(const std::string& name, int x)
    {
        const QRect rect = rowRect(name);
        // x is measured from the viewport's left edge, and y is the row's vertical centre.
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        // Headers appear as "# " plus the group title, so one list shows both grouping and order.
        for (int row = 0; row < view->rows().rowCount(); ++row)
            if (const auto* app = view->rows().app(row))
                names.push_back(app->app.name);
            else
                names.push_back("# " + CompatGroups::title(view->rows().header(row)->group));
        return names;
    }

    std::unique_ptr<FindAppsView> view;
};

TEST(FindAppsViewTest, AClickAnywhereOnARowTicksItButNotA32BitApp)
{
    FindAppsFixture fixture;
    fixture.scanTheUsualApps();
    QSignalSpy repaints(&fixture.view->rows(), &QAbstractItemModel::dataChanged);

    fixture.click("Intel", 30);
    EXPECT_EQ(fixture.model->selected.get(), (std::set<std::string> {"/Applications/Intel.app"}));
    // One dataChanged signal, for the ticked row only, not a reset of the whole list.
    ASSERT_EQ(repaints.size(), 1) << "a tick repaints its row alone";
    EXPECT_EQ(repaints[0][0].toModelIndex().row(), fixture.view->rows().rowOf("/Applications/Intel.app"));
    // Twenty pixels from the row's right end, where the chip is drawn.
    fixture.click("Intel", fixture.rowRect("Intel").right() - 20);
    EXPECT_TRUE(fixture.model->selected->empty()) << "the chip's end of the row unticks it";

    fixture.click("Aged", 30);
    EXPECT_TRUE(fixture.model->selected->empty()) << "a 32-bit app cannot be ticked";
    // A click in the middle of the row ticks it.
    fixture.click("Kept", 400);
    EXPECT_EQ(fixture.model->selected.get(), (std::set<std::string> {"/Applications/Kept.app"}))
        << "a kept app can still be ticked by hand";
    // The button text counts the ticked apps.
    EXPECT_EQ(fixture.view->keepButton()->text(), "Keep 1 app");
    EXPECT_TRUE(fixture.view->keepButton()->isEnabled());
}

// Assistive technology ticks a row with the cell's toggle action, as a click does.
TEST(FindAppsViewTest, TheAccessibleToggleOfARowTicksIt)
{
    FindAppsFixture fixture;
    fixture.scanTheUsualApps();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(fixture.view->list());
    ASSERT_TRUE(list && list->tableInterface());
    const int row = fixture.view->rows().rowOf("/Applications/Intel.app");
    QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
    ASSERT_TRUE(cell && cell->actionInterface());
    // The cell's accessible name starts with the app's name and its version.
    EXPECT_TRUE(cell->text(QAccessible::Name).startsWith("Intel, Version unknown, "));
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(fixture.model->selected.get(), (std::set<std::string> {"/Applications/Intel.app"}));
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(fixture.model->selected->empty());
}

TEST(FindAppsViewTest, SelectAllLeavesKeptAppsOut)
{
    FindAppsFixture fixture;
    fixture.scanTheUsualApps();
    GroupHeader* pinned = fixture.view->pinnedHeader();
    // The pinned header shows after a layout pass, so the test spins until it is visible.
    ASSERT_TRUE(spinUntil([&] { return pinned->isVisible(); }));
    EXPECT_EQ(pinned->fields().group, CompatGroup::needsAmbrel);
    auto* selectAll = pinned->findChild<QAbstractButton*>();
    ASSERT_TRUE(selectAll && selectAll->isVisible());
    QTest::mouseClick(selectAll, Qt::LeftButton);
    // Select-all ticks the group's apps that are not kept: Intel and "<b>x</b>", but not Kept.
    EXPECT_EQ(fixture.model->selected.get(),
              (std::set<std::string> {"/Applications/<b>x</b>.app", "/Applications/Intel.app"}));
    EXPECT_EQ(fixture.view->keepButton()->text(), "Keep 2 apps");
}

TEST(FindAppsViewTest, TheFilterChangesTheGroupsNotTheSelection)
{
    FindAppsFixture fixture;
    fixture.scanTheUsualApps();
    fixture.model->selected.set({"/Applications/Both.app"});
    // By default the universal Both is hidden; the list shows the needs-Ambrel group, then the
    // won't-run group.
    EXPECT_EQ(fixture.listed(), (std::vector<std::string> {"# " + CompatGroups::title(CompatGroup::needsAmbrel), "Intel",
                                                           "Kept", "<b>x</b>",
                                                           "# " + CompatGroups::title(CompatGroup::wontRun), "Aged"}));
    // Showing all apps adds Both as the last row.
    fixture.model->showAllApps.set(true);
    EXPECT_EQ(fixture.listed().back(), "Both");
    EXPECT_EQ(fixture.view->keepButton()->text(), "Keep 1 app") << "hidden ticks still count";
    // An app's name is shown as written: the list's text is the name itself.
    const int row = fixture.view->rows().rowOf("/Applications/<b>x</b>.app");
    // The display text equals the raw name, tags included.
    EXPECT_EQ(fixture.view->rows().index(row).data(Qt::DisplayRole).toString(), "<b>x</b>");
    EXPECT_TRUE(fixture.view->rows().index(row).data(Qt::AccessibleTextRole).toString().startsWith("<b>x</b>, "));
}

TEST(FindAppsViewTest, BusyAndReadOnlyRunsKeepNothing)
{
    FindAppsFixture fixture;
    // "Scan again" stays hidden until a first scan has produced results.
    EXPECT_FALSE(fixture.view->scanAgainButton()->isVisible()) << "nothing to scan again before a scan";
    fixture.scanTheUsualApps();
    EXPECT_TRUE(fixture.view->scanAgainButton()->isVisible());
    fixture.model->selected.set({"/Applications/Intel.app"});
    // While busy, the keep and scan-again buttons are disabled, but rows can still be ticked.
    fixture.model->busy.set("Keeping Intel…");
    EXPECT_FALSE(fixture.view->keepButton()->isEnabled());
    EXPECT_FALSE(fixture.view->scanAgainButton()->isEnabled());
    fixture.click("Kept", 30);
    EXPECT_EQ(fixture.model->selected->size(), 2u) << "rows still tick while busy";
    fixture.model->busy.set(std::nullopt);
    EXPECT_TRUE(fixture.view->keepButton()->isEnabled());

    // Read-only disables keep even when an app is ticked.
    fixture.model->readOnly = true;
    fixture.model->selected.set({"/Applications/Intel.app"});
    EXPECT_FALSE(fixture.view->keepButton()->isEnabled()) << "a review run keeps nothing";
}

} // namespace
} // namespace amb::test
