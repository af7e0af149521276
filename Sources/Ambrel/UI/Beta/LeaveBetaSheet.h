#pragma once

#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaSheet.h"

#include <QPointer>

class QLabel;

namespace amb {

class AxButton;

// The tester confirms leaving the beta and the deletion of the diagnostics. It closes by itself once the server
// confirmed the deletion; when only the local part is done it stays with an explanation. Closing it never
// stops the leave: the model finishes it.
class LeaveBetaSheet : public BetaSheet {
public:
    LeaveBetaSheet(BetaModel& beta, QWidget* parent);

private:
    static QCoro::Task<void> run(QPointer<LeaveBetaSheet> sheet, std::shared_ptr<BetaModel> beta);
    void leave();
    void ended(bool deleted);

    BetaModel& beta_;
    bool working_ = false;
    bool left_ = false;
    QLabel* failure_;
    AxButton* leave_;
};

} // namespace amb
