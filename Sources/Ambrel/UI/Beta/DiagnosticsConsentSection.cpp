/*
 * Builds the settings screen's diagnostics block from labels and three mini buttons, and keeps it
 * current by re-running ConsentPresenter whenever the app state or the beta model's pending
 * events, pending reports or last-sent time change. The buttons either call the beta model
 * directly to delete unsent reports or open the preview and leave sheets window-modal over this
 * widget. The four subscriptions are held in observed_ for as long as the section exists.
 */
#include "Ambrel/UI/Beta/DiagnosticsConsentSection.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaSheetLook.h"
#include "Ambrel/UI/Beta/ConsentPresenter.h"
#include "Ambrel/UI/Beta/DiagnosticsPreviewSheet.h"
#include "Ambrel/UI/Beta/LeaveBetaSheet.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

AxButton* mini(const std::string& text, const char* name)
{
    auto* button = new AxButton(AxButton::Style::secondary, q(text), AxButtonSize::mini);
    button->setObjectName(name);
    return button;
}

} // namespace

// Uses the model's own beta model; model.beta() is dereferenced here, so it must not be null.
DiagnosticsConsentSection::DiagnosticsConsentSection(AppModel& model, QWidget* parent)
    : DiagnosticsConsentSection(model, *model.beta(), parent)
{
}

DiagnosticsConsentSection::DiagnosticsConsentSection(AppModel& model, BetaModel& beta, QWidget* parent)
    : QWidget(parent), beta_(beta)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Starts empty; refresh sets its text.
    headline_ = themeLabel({}, AxFont::system(14, QFont::Bold), Ax::text());
    headline_->setObjectName("headline");
    layout->addWidget(headline_);
    perApp_ = BetaSheetLook::caption(
        q(L("Per app: whether it opened, drew its windows and accepted typing; per session: computer model and system "
            "versions; setup steps. Not wanted? Leave the beta — that deletes them.")));
    perApp_->setObjectName("perApp");
    layout->addWidget(perApp_);
    layout->addWidget(BetaSheetLook::caption(q(L(
        "Never collected: file or folder names, document contents, what is on your screen, what you type, your user "
        "name."))));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The preview button needs no member because it is never hidden or changed after construction.
    AxButton* show = mini(L("Show what is sent…"), "showPreview");
    delete_ = mini(L("Delete unsent reports"), "deleteReports");
    leave_ = mini(L("Leave the beta and delete my data…"), "leave");
    status_ = themeLabel({}, AxFont::system(12, QFont::Normal), Ax::text3());
    status_->setObjectName("status");
    row->addWidget(show);
    row->addWidget(delete_);
    row->addWidget(leave_);
    row->addStretch(1);
    row->addWidget(status_);
    layout->addLayout(row);

    connect(show, &QAbstractButton::clicked, this, &DiagnosticsConsentSection::showPreview);
    // Deleting runs at once, without a confirmation sheet.
    connect(delete_, &QAbstractButton::clicked, this, [this] { beta_.deleteUnsentReports(); });
    connect(leave_, &QAbstractButton::clicked, this, &DiagnosticsConsentSection::confirmLeave);

    // One handler serves all four sources. It ignores the new value and reads everything back
    // through the presenter, so the order in which notifications arrive makes no difference.
    const auto changed = [this](const auto&) { refresh(); };
    observed_.push_back(model.state.observe(changed));
    observed_.push_back(beta_.pendingEvents.observe(changed));
    observed_.push_back(beta_.pendingReports.observe(changed));
    observed_.push_back(beta_.lastSent.observe(changed));
}

void DiagnosticsConsentSection::refresh()
{
    const auto look = ConsentPresenter::present(ConsentPresenter::inputs(beta_));
    headline_->setText(q(look.headline));
    perApp_->setVisible(look.perAppCaption);
    delete_->setVisible(look.deleteShown);
    leave_->setVisible(look.leaveShown);
    // value_or("") clears the text whenever the label is hidden.
    status_->setVisible(look.statusLine.has_value());
    status_->setText(q(look.statusLine.value_or("")));
}

void DiagnosticsConsentSection::showPreview()
{
    // The sheet is parented to this section and deletes itself once closed, because present sets
    // WA_DeleteOnClose.
    BetaSheet::present(new DiagnosticsPreviewSheet(beta_, this));
}

void DiagnosticsConsentSection::confirmLeave()
{
    BetaSheet::present(new LeaveBetaSheet(beta_, this));
}

} // namespace amb
