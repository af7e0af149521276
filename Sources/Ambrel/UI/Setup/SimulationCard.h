#pragma once

#include <QWidget>

namespace amb {

class AppModel;
class GuestSession;

// What the set-up screen shows in Simulation mode: the mode explained, a way out on a host that can run the
// virtual Mac, the restore-image check and the simulated guest's status. Built afresh by its screen.
class SimulationCard : public QWidget {
public:
    SimulationCard(AppModel& model, GuestSession& session, QWidget* parent = nullptr);
};

} // namespace amb
