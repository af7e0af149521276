#pragma once

#include "Ambrel/App/Published.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaSheet.h"

class QLabel;
class QPlainTextEdit;

namespace amb {

class AxButton;

// The next diagnostics batch exactly as the next send would upload it, for reading and copying. Only reads:
// it rebuilds the batch whenever the queue changes and never marks or sends anything.
class DiagnosticsPreviewSheet : public BetaSheet {
public:
    DiagnosticsPreviewSheet(BetaModel& beta, QWidget* parent);

private:
    void refresh();
    void copy();

    BetaModel& beta_;
    QPlainTextEdit* text_;
    QLabel* size_;
    AxButton* copy_;
    Subscription events_;
    Subscription sent_;
};

} // namespace amb
