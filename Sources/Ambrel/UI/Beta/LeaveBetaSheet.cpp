/*
 * Asks the tester to confirm leaving the beta, then runs the beta model's leave coroutine detached
 * and shows how it ended. leave guards against repeats and disables the button, run awaits
 * leaveBeta and calls back through a QPointer, and ended either accepts the sheet or, when
 * deletion on the server failed, shows the failure paragraph and keeps the button off. working_
 * and left_ are the state these steps share.
 */
#include "Ambrel/UI/Beta/LeaveBetaSheet.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/UI/Beta/BetaSheetLook.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"

#include <QBoxLayout>
#include <QLabel>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

LeaveBetaSheet::LeaveBetaSheet(BetaModel& beta, QWidget* parent) : BetaSheet(parent, 520, 22, 12), beta_(beta)
{
    setWindowTitle(q(L("Leave the beta?")));
    column()->addWidget(BetaSheetLook::title(q(L("Leave the beta?")), 22));
    QLabel* explanation = BetaSheetLook::paragraph(
        q(L("Ambrel deletes the diagnostics this computer sent to ambrel.app and the ones still waiting here, and "
            "stops collecting. Your kept apps and settings stay.")),
        AxFont::system(13, QFont::Normal), Ax::text2());
    explanation->setObjectName("explanation");
    column()->addWidget(explanation);
    failure_ = BetaSheetLook::paragraph(
        q(L("You left the beta and your data on this computer is deleted. Deleting it on ambrel.app didn’t work yet "
            "— Ambrel tries again by itself when it is online. Questions: support@ambrel.app.")),
        AxFont::system(13, QFont::Bold), Ax::Status::noText());
    failure_->setObjectName("failure");
    // Hidden until a leave fails; fitHeight then grows the sheet downwards to fit it.
    failure_->setVisible(false);
    column()->addWidget(failure_);

    QBoxLayout* buttons = BetaSheetLook::trailingRow();
    auto* cancel = new AxButton(AxButton::Style::secondary, q(L("Cancel")));
    cancel->setObjectName("cancel");
    leave_ = new AxButton(AxButton::Style::primary, q(L("Leave the beta and delete my data")));
    leave_->setObjectName("leave");
    buttons->addWidget(cancel);
    buttons->addWidget(leave_);
    column()->addLayout(buttons);
    // Cancel stays enabled while leaving is under way; if the sheet is gone when the leave ends,
    // the QPointer in run is null and the result is dropped.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // No default action is set, so Return does nothing on this sheet instead of starting a leave.
    connect(leave_, &QAbstractButton::clicked, this, &LeaveBetaSheet::leave);
}

void LeaveBetaSheet::leave()
{
    // Disabled at once, so a second press cannot start a second leave.
    if (working_ || left_)
        return;
    working_ = true;
    leave_->setEnabled(false);
    // The QPointer lets the coroutine outlive the sheet without touching freed memory.
    // shared_from_this keeps the beta model alive until leaveBeta ends, which requires that the
    // model is already owned by a shared_ptr.
    startDetached(run(QPointer(this), beta_.shared_from_this()), "leaving the beta");
}

QCoro::Task<void> LeaveBetaSheet::run(QPointer<LeaveBetaSheet> sheet, std::shared_ptr<BetaModel> beta)
{
    bool deleted = true;
    try {
        co_await beta->leaveBeta();
    } catch (const std::exception&) {
        // Done here, owed on the server: the sheet words it the same way whatever the reason.
        deleted = false;
    }
    // The sheet may have been closed and deleted during the await; in that case the outcome is not
    // shown.
    if (sheet)
        sheet->ended(deleted);
}

void LeaveBetaSheet::ended(bool deleted)
{
    if (deleted) {
        accept();
    } else {
        // left_ keeps the button disabled for the rest of the sheet's life, so a leave that
        // already happened on this computer cannot be started again from here.
        left_ = true;
        failure_->setVisible(true);
        fitHeight();
    }
    // Cleared in both cases; on success accept has already closed the sheet.
    working_ = false;
    leave_->setEnabled(!left_);
}

} // namespace amb
