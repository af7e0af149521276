#pragma once

#include "Ambrel/UI/Settings/SettingsCard.h"

#include "Ambrel/App/Published.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

namespace amb {

class AppModel;
class GuestSession;
class StatusDot;

// The guest's status line, the beta program's consent, and this run's activity log: shown on request and
// copied to the clipboard as plain text.
class DiagnosticsCard : public SettingsCard {
public:
    DiagnosticsCard(AppModel& model, GuestSession& session, QWidget* parent = nullptr);

    // "<backend> · <status>".
    QString statusText() const;
    bool showLog() const { return showLog_; }
    void setShowLog(bool show);
    QAbstractButton* logButton() const { return logButton_; }
    QAbstractButton* copyButton() const { return copyButton_; }
    QPlainTextEdit* logPanel() const { return logPanel_; }

private:
    void refreshStatus();
    void refreshLog(const std::vector<std::string>& lines);

    AppModel& model_;
    GuestSession& session_;
    bool showLog_ = false;
    QAbstractButton* logButton_;
    QAbstractButton* copyButton_;
    StatusDot* dot_;
    QLabel* status_;
    QPlainTextEdit* logPanel_;
    Subscription logSubscription_;
};

} // namespace amb
