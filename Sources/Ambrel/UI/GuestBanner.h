#pragma once

#include "Ambrel/App/Published.h"
#include "Ambrel/UI/MyAppsPresenter.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace amb {

class AppModel;
class GuestSession;
class IconTile;
class Navigation;

// The My Apps banner: the virtual Mac's state in the common words and the one control that fits it (start,
// wake, put to sleep, or the set-up screen). Follows the model and the session live.
class GuestBanner : public QWidget {
public:
    GuestBanner(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent = nullptr);

    // The control on show; null while a spinner turns.
    QAbstractButton* control() const { return control_; }

private:
    void refresh();
    void act(MyAppsPresenter::BannerControl::Kind kind);

    AppModel& model_;
    GuestSession& session_;
    Navigation& nav_;
    QHBoxLayout* row_;
    IconTile* tile_ = nullptr;
    QLabel* headline_;
    QLabel* detail_;
    QWidget* controlSlot_ = nullptr;
    QAbstractButton* control_ = nullptr;
    std::optional<MyAppsPresenter::BannerControl> shown_;
    std::optional<bool> tileRunning_;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
