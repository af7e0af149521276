#pragma once

#include "Ambrel/App/Published.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace amb {

class AppModel;
class GuestSession;
class Navigation;

// The "Virtual Mac" screen: the set-up steps (or the Simulation card), the control row, this computer's checks
// and the personal-use notice. Everything it shows is read from the model, the session and the navigation; it
// is rebuilt (on the next turn of the event loop) whenever one of them changes.
class GuestSetupView : public QWidget {
public:
    GuestSetupView(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent = nullptr);
    ~GuestSetupView() override;

    // Rebuilds now; tests call it after changing the model.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    QWidget* leftColumn();
    QWidget* rightColumn();
    QWidget* controls();
    QWidget* guestToolsCard(const std::string& version);

    AppModel& model_;
    GuestSession& session_;
    Navigation& nav_;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    bool scheduled_ = false;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
