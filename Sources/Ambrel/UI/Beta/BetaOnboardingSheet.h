#pragma once

#include "Ambrel/UI/Beta/BetaSheet.h"

namespace amb {

class BetaModel;

// The beta notice: what taking part means and exactly what the diagnostics hold. It has no way out but
// "Start testing" (the notice is acknowledged) or a completed leave of the beta: Escape and the window's close
// button do nothing.
class BetaOnboardingSheet : public BetaSheet {
public:
    BetaOnboardingSheet(BetaModel& beta, QWidget* parent);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startTesting();
    void showPreview();
    void confirmLeave();
    void end();

    BetaModel& beta_;
    bool ending_ = false;
};

} // namespace amb
