/*
 * The My Apps screen: a header, the guest banner, and either an empty state or a grid with one
 * card per kept app and an add card at the end. Changes to the model's state or the session call
 * refresh(), which rebuilds every cell only when the card values change. A card's more button
 * opens a popup menu whose choices go through choose(), and removal asks one confirmation at a
 * time.
 */
#include "Ambrel/UI/MyAppsView.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/UI/AddAppCard.h"
#include "Ambrel/UI/AppCard.h"
#include "Ambrel/UI/GuestBanner.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/EmptyState.h"
#include "Ambrel/UI/Theme/PopupMenu.h"
#include "Ambrel/UI/Theme/ScreenTitle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace amb {

MyAppsView::MyAppsView(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), nav_(nav)
{
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new ScreenTitle(QString::fromStdString(L("My Apps")),
                                      QString::fromStdString(L("Each kept app has a launcher with its own icon in your "
                                                               "applications overview, search and favourites. Open it "
                                                               "like any other app."))),
                      1, Qt::AlignBottom);
    auto* add = new AxButton(AxButton::Style::primary, QString::fromStdString(L("Add apps")));
    // This button, the empty state's "Find apps" and the add card all switch the navigation to the
    // find-apps screen.
    connect(add, &QAbstractButton::clicked, this, [this] { nav_.screen.set(Screen::findApps); });
    header->addWidget(add, 0, Qt::AlignBottom);
    layout_->addLayout(header);

    banner_ = new GuestBanner(model, session, nav);
    layout_->addWidget(banner_);

    auto* find = new AxButton(AxButton::Style::primary, QString::fromStdString(L("Find apps")));
    connect(find, &QAbstractButton::clicked, this, [this] { nav_.screen.set(Screen::findApps); });
    empty_ = new EmptyState(QString::fromStdString(L("No kept apps yet")),
                            QString::fromStdString(L("Pick the Intel-only apps you want to keep. Ambrel copies them "
                                                     "into the virtual Mac and puts a launcher with each app’s own "
                                                     "icon in ~/Applications/Ambrel.")),
                            find);
    // The empty state's button is the screen's default action; the shortcut lives only while it shows.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), empty_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, find, &QAbstractButton::click);
    }
    layout_->addWidget(empty_, 1);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* gridHolder = new QWidget;
    gridHolder->setAutoFillBackground(false);
    grid_ = new QGridLayout(gridHolder);
    grid_->setContentsMargins(0, 2, 0, 24);
    grid_->setHorizontalSpacing(14);
    grid_->setVerticalSpacing(14);
    grid_->setAlignment(Qt::AlignTop);
    // Equal stretch shares the width evenly, and each column stays at least 140 wide.
    for (int column = 0; column < columnCount; ++column) {
        grid_->setColumnStretch(column, 1);
        grid_->setColumnMinimumWidth(column, 140);
    }
    scroll_->setWidget(gridHolder);
    scroll_->viewport()->setAutoFillBackground(false);
    layout_->addWidget(scroll_, 1);

    const auto update = [this](const auto&) { refresh(); };
    subscriptions_.push_back(model_.state.observe(update));
    connect(&session_, &GuestSession::changed, this, [this] { refresh(); });
}

std::vector<AppCard*> MyAppsView::cards() const
{
    std::vector<AppCard*> found;
    // Only AppCard cells are returned; the add card at the end fails the cast and is left out.
    for (QWidget* cell : cells_)
        if (auto* card = dynamic_cast<AppCard*>(cell))
            found.push_back(card);
    return found;
}

AddAppCard* MyAppsView::addCard() const
{
    // After a refresh the last cell is the add card; before the first refresh cells_ is empty and
    // this returns null.
    return cells_.empty() ? nullptr : dynamic_cast<AddAppCard*>(cells_.back());
}

void MyAppsView::refresh()
{
    const auto& kept = model_.state->migrated;
    std::vector<MyAppsPresenter::CardValues> values;
    values.reserve(kept.size());
    for (const auto& app : kept)
        values.push_back(
            MyAppsPresenter::cardValues(app, model_.version(app), session_.runningBundleIDs().contains(app.bundleID)));
    // Equal card values mean an identical grid, so nothing is torn down.
    if (shown_ == values)
        return;
    shown_ = values;

    const bool empty = kept.empty();
    // Only the empty state gets a 24 bottom margin; the grid has its own bottom margin of 24
    // inside the scroll area.
    layout_->setContentsMargins(32, 26, 32, empty ? 24 : 0);
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    // A card may be the one whose button brought this change: old cells go once the event is over.
    for (QWidget* cell : cells_) {
        grid_->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    cells_.clear();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The app is copied so each card's callbacks keep their own app after the model's list
        // changes.
        const MigratedApp app = kept[i];
        const bool running = values[i].running;
        cells_.push_back(new AppCard(
            values[i], [this, app] { model_.openShim(app); }, [this, app, running] { showMore(app, running); }));
    }
    auto* add = new AddAppCard;
    connect(add, &QAbstractButton::clicked, this, [this] { nav_.screen.set(Screen::findApps); });
    cells_.push_back(add);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        grid_->addWidget(cells_[i], int(i) / columnCount, int(i) % columnCount, Qt::AlignTop);
}

void MyAppsView::showMore(const MigratedApp& app, bool running)
{
    std::vector<PopupMenu::Item> items;
    for (const auto& item : MyAppsPresenter::moreMenu(running, model_.readOnly))
        items.push_back({QString::fromStdString(item.title), item.enabled,
                         [this, app, action = item.action] { choose(action, app); }});
    PopupMenu::show(items);
}

void MyAppsView::choose(MyAppsPresenter::MoreItem::Action action, const MigratedApp& app)
{
    using Action = MyAppsPresenter::MoreItem::Action;
    const bool running = session_.runningBundleIDs().contains(app.bundleID);
    // Running and read-only are read again when an item is chosen, so an item that has become
    // disabled since the menu opened does nothing.
    for (const auto& item : MyAppsPresenter::moreMenu(running, model_.readOnly)) {
        if (item.action != action)
            continue;
        if (!item.enabled)
            return;
        switch (action) {
        case Action::reveal: model_.revealShim(app); break;
        case Action::addToFavourites: model_.addToDock({app}); break;
        case Action::remove: askRemoval(app); break;
        }
    }
}

void MyAppsView::askRemoval(const MigratedApp& app)
{
    // While one confirmation is open, further requests are ignored.
    if (removal_)
        return;
    pendingRemoval_ = app;
    removal_ = new QMessageBox(QMessageBox::Warning, QString::fromStdString(MyAppsPresenter::removalTitle(app)),
                               QString::fromStdString(MyAppsPresenter::removalTitle(app)), QMessageBox::NoButton, this);
    // Plain text keeps an app's name from being read as markup.
    removal_->setTextFormat(Qt::PlainText);
    removal_->setInformativeText(QString::fromStdString(MyAppsPresenter::removalMessage()));
    auto* remove = removal_->addButton(QString::fromStdString(L("Remove")), QMessageBox::DestructiveRole);
    auto* cancel = removal_->addButton(QString::fromStdString(L("Cancel")), QMessageBox::RejectRole);
    // Cancel is both default and escape button, so neither Return nor Escape removes.
    removal_->setDefaultButton(cancel);
    removal_->setEscapeButton(cancel);
    // However the question closes, nothing waits any more; only "Remove" removes, and the app it was asked for.
    QMessageBox* dialog = removal_;
    connect(dialog, &QDialog::finished, this, [this, dialog, remove, app] {
        // clickedButton() is read before the dialog is scheduled for deletion; clearing removal_
        // lets the next question open.
        const bool confirmed = dialog->clickedButton() == remove;
        dialog->deleteLater();
        removal_ = nullptr;
        pendingRemoval_.reset();
        if (confirmed)
            model_.removeMigrated(app);
    });
    // open() shows the dialog window-modal and returns at once; the outcome arrives through
    // finished.
    removal_->open();
}

} // namespace amb
