#pragma once

#include "Ambrel/App/Published.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace amb {

class AppModel;
class AxButton;
class BetaModel;

// The diagnostics block of the settings screen: whether diagnostics are sent, what is and is never collected,
// what waits, and the ways to look at the next batch, delete unsent reports and leave the beta.
class DiagnosticsConsentSection : public QWidget {
public:
    explicit DiagnosticsConsentSection(AppModel& model, QWidget* parent = nullptr);
    // `beta` belongs to `model` (tests give one over a server of their own).
    DiagnosticsConsentSection(AppModel& model, BetaModel& beta, QWidget* parent = nullptr);

private:
    void refresh();
    void showPreview();
    void confirmLeave();

    BetaModel& beta_;
    QLabel* headline_;
    QLabel* perApp_;
    AxButton* delete_;
    AxButton* leave_;
    QLabel* status_;
    std::vector<Subscription> observed_;
};

} // namespace amb
