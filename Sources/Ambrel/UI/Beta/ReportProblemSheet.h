#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "Ambrel/App/Published.h"
#include "Ambrel/App/ReportPreset.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaSheet.h"
#include "Ambrel/UI/Beta/DesktopLink.h"

#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace amb {

class AxButton;

// The sheet in which anyone describes a problem and sends it to the maker through the beta model, or mails it
// when sending failed. Closing it never stops a send: the model finishes it (queuing the report when it cannot
// be delivered now) and the result then goes nowhere.
class ReportProblemSheet : public BetaSheet {
public:
    ReportProblemSheet(BetaModel& beta, ReportPreset preset, QWidget* parent);
    ~ReportProblemSheet() override;

    // Where "Email instead" hands the mail link; the desktop's handler unless a test says otherwise.
    DesktopLink::Opener openLink = &DesktopLink::open;

private:
    static QCoro::Task<void> deliver(QPointer<ReportProblemSheet> sheet, std::shared_ptr<BetaModel> beta,
                                     ProblemReport report);
    void send();
    void email();
    void textChanged();
    void refresh();
    QString text() const;
    ReportTopic topic() const;

    BetaModel& beta_;
    const ReportPreset preset_;
    std::vector<DiagnosticEvent> diag_;
    bool sending_ = false;
    std::optional<BetaModel::ReportResult> result_;
    bool clipping_ = false;

    QComboBox* topic_;
    QPlainTextEdit* text_;
    QCheckBox* include_ = nullptr;
    AxButton* showDiagnostics_ = nullptr;
    QLabel* counter_;
    QPlainTextEdit* events_ = nullptr;
    QLabel* message_;
    QLabel* waiting_;
    AxButton* close_;
    AxButton* email_;
    AxButton* send_;
    Subscription pending_;
};

} // namespace amb
