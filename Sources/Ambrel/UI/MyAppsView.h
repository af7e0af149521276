#pragma once

#include "AmbCore/Model/MigratedApp.h"
#include "Ambrel/App/Published.h"
#include "Ambrel/UI/MyAppsPresenter.h"

#include <QWidget>

#include <optional>
#include <vector>

class QGridLayout;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace amb {

class AddAppCard;
class AppCard;
class AppModel;
class GuestBanner;
class GuestSession;
class Navigation;

// The My Apps screen: every kept app as a card in a grid of four equal columns with the add card last, the
// virtual-Mac banner above, and an empty state leading to Find Apps while nothing is kept. Removing a kept app
// asks first; the question keeps the app it was asked for, whatever the grid does meanwhile.
class MyAppsView : public QWidget {
public:
    MyAppsView(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent = nullptr);

    static constexpr int columnCount = 4;

    const std::optional<MigratedApp>& pendingRemoval() const { return pendingRemoval_; }
    // The open removal question, if any.
    QMessageBox* removalDialog() const { return removal_; }
    std::vector<AppCard*> cards() const;
    AddAppCard* addCard() const;
    GuestBanner* banner() const { return banner_; }
    // Runs one item of the "more" menu for `app`, as choosing it there does.
    void choose(MyAppsPresenter::MoreItem::Action action, const MigratedApp& app);

private:
    void refresh();
    void showMore(const MigratedApp& app, bool running);
    void askRemoval(const MigratedApp& app);

    AppModel& model_;
    GuestSession& session_;
    Navigation& nav_;
    QVBoxLayout* layout_;
    GuestBanner* banner_;
    QWidget* empty_;
    QScrollArea* scroll_;
    QGridLayout* grid_;
    std::vector<QWidget*> cells_;
    std::optional<std::vector<MyAppsPresenter::CardValues>> shown_;
    std::optional<MigratedApp> pendingRemoval_;
    QMessageBox* removal_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
