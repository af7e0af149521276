#pragma once

#include "Ambrel/App/Navigation.h"
#include "Ambrel/App/Published.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace amb {

class AppModel;
class GuestSession;
class GuestStatusCard;
class SidebarNavItem;

// The main window's left column: the logo, the beta badge for beta testers, one row per screen (Ctrl+1…5) and
// the virtual Mac's status card.
class Sidebar : public QWidget {
public:
    static constexpr int width = 232;
    // Builds the beta badge; none leaves its place empty.
    using BadgeFactory = std::function<QWidget*(QWidget* parent)>;

    Sidebar(AppModel& model, GuestSession& session, Navigation& nav, BadgeFactory badge = {},
            QWidget* parent = nullptr);

    SidebarNavItem* row(Screen screen) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshRows();
    void refreshStatus();

    AppModel& model_;
    GuestSession& session_;
    Navigation& nav_;
    std::map<Screen, SidebarNavItem*> rows_;
    GuestStatusCard* status_;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
