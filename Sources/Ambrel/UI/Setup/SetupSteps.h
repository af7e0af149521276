#pragma once

#include "Ambrel/UI/Presentation/SetupPresenter.h"

#include <QWidget>

namespace amb {

class AppModel;
class GuestSession;

// The three numbered steps of preparing the virtual Mac, each with its state, detail and, while current, the
// controls that move it on. `preview`: the fixed review values, without controls. Built afresh by its screen
// whenever the model or the session changes.
class SetupSteps : public QWidget {
public:
    SetupSteps(AppModel& model, GuestSession& session, bool preview, QWidget* parent = nullptr);

    // The numbered circle in front of a step.
    static QWidget* badge(int number, SetupProgress::StepState state);

private:
    QWidget* step(int number, const std::string& title, const std::string& detail, SetupProgress::StepState state,
                  std::optional<double> percent, const std::vector<QWidget*>& extra);
    std::vector<QWidget*> downloadControls(const SetupProgress& progress);
    std::vector<QWidget*> installControls(const SetupProgress& progress);
    std::vector<QWidget*> firstStartControls(const SetupProgress& progress);

    AppModel& model_;
    GuestSession& session_;
    const bool preview_;
};

} // namespace amb
