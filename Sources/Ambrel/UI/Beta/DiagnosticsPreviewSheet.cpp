/*
 * Shows the beta model's preview of the next diagnostics batch in a selectable monospaced text
 * area, together with its size and the Copy and Done buttons. The constructor builds the layout
 * and subscribes to pending events and last sent, and each notification rebuilds the look through
 * ConsentPresenter::preview. Copy takes the text exactly as it is shown.
 */
#include "Ambrel/UI/Beta/DiagnosticsPreviewSheet.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Beta/BetaSheetLook.h"
#include "Ambrel/UI/Beta/ConsentPresenter.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

DiagnosticsPreviewSheet::DiagnosticsPreviewSheet(BetaModel& beta, QWidget* parent)
    : BetaSheet(parent, 640, 22, 12), beta_(beta)
{
    // Fixed at 640 by 540, so unlike the other sheets its height does not follow its content; the
    // text area scrolls instead.
    setFixedSize(640, 540);
    setWindowTitle(q(L("What Ambrel sends")));
    column()->addWidget(BetaSheetLook::title(q(L("What Ambrel sends")), 22));
    column()->addWidget(BetaSheetLook::paragraph(
        q(L("This is exactly the next batch, with line breaks added for reading. Nothing else is sent. It goes to "
            "ambrel.app; we keep it for 12 months and delete it when you leave the beta or ask "
            "(support@ambrel.app).")),
        AxFont::system(13, QFont::Normal), Ax::text2()));
    text_ = BetaSheetLook::monospaced({}, 11);
    text_->setObjectName("batch");
    // A stretch of 1 gives the well all the spare height.
    column()->addWidget(BetaSheetLook::well(text_, 10, 12, Ax::deep()), 1);

    QBoxLayout* buttons = BetaSheetLook::trailingRow();
    size_ = themeLabel({}, AxFont::system(12, QFont::Normal), Ax::text3());
    size_->setObjectName("size");
    // Inserted ahead of the stretch, so the size sits at the left and the buttons at the right.
    buttons->insertWidget(0, size_);
    copy_ = new AxButton(AxButton::Style::secondary, q(L("Copy")));
    copy_->setObjectName("copy");
    auto* done = new AxButton(AxButton::Style::primary, q(L("Done")));
    done->setObjectName("done");
    buttons->addWidget(copy_);
    buttons->addWidget(done);
    column()->addLayout(buttons);
    connect(copy_, &QAbstractButton::clicked, this, &DiagnosticsPreviewSheet::copy);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    // Return closes the sheet the same way as Done.
    setDefaultAction([this] { accept(); });

    events_ = beta_.pendingEvents.observe([this](std::int64_t) { refresh(); });
    sent_ = beta_.lastSent.observe([this](const std::optional<Timestamp>&) { refresh(); });
}

void DiagnosticsPreviewSheet::refresh()
{
    const auto look = ConsentPresenter::preview(beta_.preview());
    // The text is replaced only when it changed, because setPlainText resets the scroll position
    // and the selection; an unchanged batch leaves the reader where they were.
    if (text_->toPlainText() != q(look.text))
        text_->setPlainText(q(look.text));
    size_->setVisible(look.sizeLine.has_value());
    size_->setText(q(look.sizeLine.value_or("")));
    copy_->setEnabled(look.copyEnabled);
}

// What is shown: a batch not yet on its way takes a fresh identifier each time it is built.
void DiagnosticsPreviewSheet::copy()
{
    // With no preview the button is disabled and the area holds only the placeholder, so this
    // check keeps the placeholder off the clipboard.
    if (!copy_->isEnabled())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_->toPlainText());
}

} // namespace amb
