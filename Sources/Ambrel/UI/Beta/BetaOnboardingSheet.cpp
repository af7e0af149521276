/*
 * Shows the beta notice as a BetaSheet. It holds a welcome with the badge, three points on how
 * testing works, a box on the diagnostics with a preview button, and the choice to leave or start.
 * ending_ acts as the gate: closeEvent lets a close through only after end() has set it, and
 * reject() ignores Escape. So only startTesting() and a recorded leave close the sheet. Start
 * testing acknowledges the notice before closing; a leave closes it without acknowledging.
 */
#include "Ambrel/UI/Beta/BetaOnboardingSheet.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/BetaBadge.h"
#include "Ambrel/UI/Beta/BetaSheetLook.h"
#include "Ambrel/UI/Beta/DiagnosticsPreviewSheet.h"
#include "Ambrel/UI/Beta/LeaveBetaSheet.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A symbol tile beside a heavy title over its text; read out as one element.
QWidget* point(const QString& symbol, const QString& title, const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new IconTile(symbol, 30, 9, Ax::accentText(), Ax::accentWash()), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(themeLabel(title, AxFont::system(14, QFont::ExtraBold), Ax::text()));
    words->addWidget(BetaSheetLook::paragraph(text, AxFont::system(12, QFont::Normal), Ax::text2()));
    layout->addLayout(words, 1);
    // Title and text are joined with ". " so a screen reader reads the row as two sentences.
    row->setAccessibleName(title + QStringLiteral(". ") + text);
    return row;
}

} // namespace

BetaOnboardingSheet::BetaOnboardingSheet(BetaModel& beta, QWidget* parent)
    : BetaSheet(parent, 600, 24, 14), beta_(beta)
{
    setWindowTitle(q(L("Welcome to the Ambrel beta")));
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(BetaSheetLook::title(q(L("Welcome to the Ambrel beta")), 24));
    // The badge sits on the title's line, and the stretch keeps both at the left.
    header->addWidget(new BetaBadge);
    header->addStretch(1);
    column()->addLayout(header);
    column()->addWidget(BetaSheetLook::paragraph(
        q(L("Thank you for testing. You help us find out which Intel-only apps work on real computers before anyone "
            "pays for Ambrel.")),
        AxFont::system(14, QFont::Normal), Ax::textSoft()));
    column()->addWidget(point("checklist", q(L("Follow the Beta checklist")),
                              q(L("It shows each step. Ambrel records what it can by itself; you answer the rest with "
                                  "one click."))));
    column()->addWidget(point("calendar", q(L("Two short sessions a week")),
                              q(L("20–30 minutes using your kept apps as usual, for at least 4 weeks, plus a 5-minute "
                                  "survey each week."))));
    column()->addWidget(point("exclamationmark.bubble", q(L("Report anything odd")),
                              q(L("Help → Report a problem, or the Ambrel tray icon."))));

    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(6);
    boxColumn->addWidget(themeLabel(q(L("Diagnostics are part of the beta")), AxFont::system(14, QFont::ExtraBold), Ax::text()));
    boxColumn->addWidget(BetaSheetLook::paragraph(
        q(L("Taking part includes sending these diagnostics, as the beta agreement says. Per kept app: its bundle id "
            "and version, whether it opened, drew its windows and accepted typing, crashes (technical signature "
            "only), time to the first window, your verdict from the checklist; per session: computer model, chip, "
            "memory, system versions, memory used, sleep/wake results, error codes; setup: steps reached, how long "
            "they took, failure codes.")),
        AxFont::system(12, QFont::Normal), Ax::text2()));
    boxColumn->addWidget(BetaSheetLook::paragraph(
        q(L("Never: file or folder names, document contents, what is on your screen, what you type, your user name. "
            "Kept 12 months. Don’t want them sent? Leave the beta: Ambrel deletes them on ambrel.app and on this "
            "computer.")),
        AxFont::system(12, QFont::Bold), Ax::text2()));
    auto* show = new AxButton(AxButton::Style::text, q(L("Show what is sent…")));
    show->setObjectName("showPreview");
    boxColumn->addWidget(show, 0, Qt::AlignLeft);
    column()->addWidget(BetaSheetLook::well(box, 14, 14, Ax::card()));
    column()->addWidget(BetaSheetLook::caption(
        q(L("Personal, non-commercial use only, as Apple’s macOS licence allows for virtual machines."))));

    auto* buttons = new QHBoxLayout;
    // Leave sits on the left and Start on the right, with a stretch between them.
    auto* leave = new AxButton(AxButton::Style::secondary, q(L("Leave the beta and delete my data…")));
    leave->setObjectName("leave");
    auto* start = new AxButton(AxButton::Style::primary, q(L("Start testing")));
    start->setObjectName("start");
    buttons->addWidget(leave);
    buttons->addStretch(1);
    buttons->addWidget(start);
    column()->addLayout(buttons);

    // Each button calls a private member; none closes the sheet through the dialog directly.
    connect(show, &QAbstractButton::clicked, this, &BetaOnboardingSheet::showPreview);
    connect(leave, &QAbstractButton::clicked, this, &BetaOnboardingSheet::confirmLeave);
    connect(start, &QAbstractButton::clicked, this, &BetaOnboardingSheet::startTesting);
    // The sheet's default action takes the same path as the Start testing button.
    setDefaultAction([this] { startTesting(); });
}

// QDialog routes Escape through reject(), so leaving it empty keeps the sheet open. The sheet
// closes only through accept() in end().
void BetaOnboardingSheet::reject() {}

void BetaOnboardingSheet::closeEvent(QCloseEvent* event)
{
    // ending_ is set only by end(), before it calls accept(). A close event raised by that accept
    // passes, while any earlier close is ignored.
    if (ending_)
        BetaSheet::closeEvent(event);
    else
        event->ignore();
}

void BetaOnboardingSheet::startTesting()
{
    // The acknowledgement is recorded first; end() then closes the sheet.
    beta_.acknowledgeNotice();
    end();
}

void BetaOnboardingSheet::end()
{
    // Set before accept(), because closeEvent checks it.
    ending_ = true;
    accept();
}

void BetaOnboardingSheet::showPreview()
{
    // The preview opens as a child sheet; this notice stays open and unchanged.
    BetaSheet::present(new DiagnosticsPreviewSheet(beta_, this));
}

void BetaOnboardingSheet::confirmLeave()
{
    // Parented to this sheet, so Qt deletes it with the notice at the latest.
    auto* sheet = new LeaveBetaSheet(beta_, this);
    // However it closed: a leave that was recorded ends the notice too, also when the server still owes it.
    connect(sheet, &QDialog::finished, this, [this] {
        // When no leave time is stored, the notice stays open and unacknowledged. When one is
        // stored, end() closes the notice without calling acknowledgeNotice().
        if (beta_.stored().leftBetaAt)
            end();
    });
    BetaSheet::present(sheet);
}

} // namespace amb
