/*
 * Builds the report-a-problem dialog: a topic picker seeded from the preset, a text editor held to
 * the presenter's length limit, an optional diagnostics checkbox with a collapsible JSON view, and
 * Cancel, Email and Send buttons. Every visible state goes through refresh(), which feeds the
 * sending flag, the last send result, the typed text and the model's pending-report count into
 * ReportSheetPresenter::present and applies the Look it returns. Both text edits and the model's
 * pending-report count call refresh. Send builds the report through the model and runs deliver()
 * detached, which writes its result back only while the sheet still exists.
 */
#include "Ambrel/UI/Beta/ReportProblemSheet.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "Ambrel/UI/Beta/BetaSheetLook.h"
#include "Ambrel/UI/Beta/ReportSheetPresenter.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// The diagnostics are read once here. They decide whether the diagnostics controls exist and what
// the view shows. The report itself is built by the model in send().
ReportProblemSheet::ReportProblemSheet(BetaModel& beta, ReportPreset preset, QWidget* parent)
    : BetaSheet(parent, 600, 22, 12), beta_(beta), preset_(std::move(preset)), diag_(beta.reportDiagnostics())
{
    setWindowTitle(q(L("Report a problem")));
    QVBoxLayout* column = this->column();
    column->addWidget(BetaSheetLook::title(q(L("Report a problem")), 22));
    column->addWidget(BetaSheetLook::paragraph(
        q(L("Tell us what happened and what you expected. Please don’t include passwords.")),
        AxFont::system(13, QFont::Normal), Ax::text2()));

    auto* topicRow = new QHBoxLayout;
    topicRow->addWidget(themeLabel(q(L("What is it about?")), AxFont::system(13, QFont::Normal), Ax::text()));
    topic_ = new QComboBox;
    topic_->setObjectName("topic");
    topic_->setMaximumWidth(360);
    for (const ReportTopic topic : ReportTopics::all)
        topic_->addItem(q(ReportTopics::title(topic)), int(topic));
    // Each item stores the topic's integer value as its data. The preset's topic is found by that
    // value, and topic() casts the current data back.
    topic_->setCurrentIndex(topic_->findData(int(preset_.topic)));
    topicRow->addWidget(topic_, 1);
    topicRow->addStretch(0);
    column->addLayout(topicRow);

    text_ = new QPlainTextEdit;
    text_->setObjectName("text");
    BetaSheetLook::blend(*text_);
    text_->setFont(AxFont::system(13, QFont::Normal));
    text_->setAccessibleName(q(L("What happened")));
    // Tab leaves the text, so the keyboard reaches the buttons.
    text_->setTabChangesFocus(true);
    // A preset longer than the limit is shown already cut. clipped() returns nothing when the text
    // fits, and value_or then keeps the text whole.
    text_->setPlainText(q(ReportSheetPresenter::clipped(preset_.text).value_or(preset_.text)));
    // Typing continues after the preset text rather than before it.
    text_->moveCursor(QTextCursor::End);
    QWidget* editor = BetaSheetLook::well(text_, 8, 12, Ax::deep());
    editor->setMinimumHeight(150);
    column->addWidget(editor, 1);

    auto* diagnosticsRow = new QHBoxLayout;
    diagnosticsRow->setSpacing(10);
    // Without diagnostics, include_ and showDiagnostics_ stay null. send() checks include_ before
    // it reads the checkbox.
    if (!diag_.empty()) {
        include_ = new QCheckBox(q(ReportSheetPresenter::includeLabel(diag_.size())));
        include_->setObjectName("include");
        include_->setChecked(true);
        diagnosticsRow->addWidget(include_);
        showDiagnostics_ = new AxButton(AxButton::Style::text, q(L("Show")));
        showDiagnostics_->setObjectName("showDiagnostics");
        diagnosticsRow->addWidget(showDiagnostics_);
    }
    diagnosticsRow->addStretch(1);
    // The counter starts empty; refresh() writes its text.
    counter_ = themeLabel({}, AxFont::system(11, QFont::Normal), Ax::text3());
    counter_->setObjectName("counter");
    diagnosticsRow->addWidget(counter_);
    column->addLayout(diagnosticsRow);

    if (!diag_.empty()) {
        events_ = BetaSheetLook::monospaced(q(ReportSheetPresenter::pretty(diag_)), 10);
        events_->setObjectName("events");
        QWidget* shown = BetaSheetLook::well(events_, 8, 12, Ax::deep());
        shown->setFixedHeight(120);
        shown->setVisible(false);
        column->addWidget(shown);
        // The view has a fixed height of 120. Toggling it swaps Show and Hide and refits the sheet
        // so the space is added or taken away.
        connect(showDiagnostics_, &QAbstractButton::clicked, this, [this, shown] {
            shown->setVisible(!shown->isVisible());
            showDiagnostics_->setText(q(shown->isVisible() ? L("Hide") : L("Show")));
            fitHeight();
        });
    }

    message_ = BetaSheetLook::paragraph({}, AxFont::system(13, QFont::Bold), Ax::Status::worksText());
    message_->setObjectName("message");
    column->addWidget(message_);

    QBoxLayout* buttons = BetaSheetLook::trailingRow();
    waiting_ = themeLabel({}, AxFont::system(12, QFont::Normal), Ax::text3());
    waiting_->setObjectName("waiting");
    buttons->insertWidget(0, waiting_);
    close_ = new AxButton(AxButton::Style::secondary, q(L("Cancel")));
    close_->setObjectName("close");
    email_ = new AxButton(AxButton::Style::secondary, q(L("Email instead")));
    email_->setObjectName("email");
    send_ = new AxButton(AxButton::Style::primary, q(L("Send")));
    send_->setObjectName("send");
    buttons->addWidget(close_);
    buttons->addWidget(email_);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(email_, &QAbstractButton::clicked, this, &ReportProblemSheet::email);
    connect(send_, &QAbstractButton::clicked, this, &ReportProblemSheet::send);
    connect(text_, &QPlainTextEdit::textChanged, this, &ReportProblemSheet::textChanged);
    // The subscription lives in pending_. The count passed in is ignored because refresh() reads
    // pendingReports itself.
    pending_ = beta_.pendingReports.observe([this](std::int64_t) { refresh(); });
    // The default action obeys the Send button's own state. It does nothing once Send is hidden
    // after a sent or queued result, or while Send is disabled.
    setDefaultAction([this] {
        if (send_->isVisible() && send_->isEnabled())
            send();
    });
    text_->setFocus();
}

ReportProblemSheet::~ReportProblemSheet() = default;

QString ReportProblemSheet::text() const { return text_->toPlainText(); }

ReportTopic ReportProblemSheet::topic() const { return static_cast<ReportTopic>(topic_->currentData().toInt()); }

void ReportProblemSheet::textChanged()
{
    // Removing the tail fires textChanged again. The flag makes that nested call skip clipping and
    // only refresh.
    if (!clipping_) {
        const std::string typed = text().toStdString();
        if (const auto kept = ReportSheetPresenter::clipped(typed)) {
            // Only the tail goes, so the cursor stays where the typing left it.
            clipping_ = true;
            QTextCursor tail(text_->document());
            // kept is UTF-8, and converting it to a QString gives its length in the document's
            // units, which marks where the kept part ends. For example, if a paste goes 10 scalars
            // past the limit, only those last 10 are removed.
            tail.setPosition(int(q(*kept).size()));
            tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            tail.removeSelectedText();
            clipping_ = false;
        }
    }
    refresh();
}

void ReportProblemSheet::refresh()
{
    const std::string typed = text().toStdString();
    const auto look = ReportSheetPresenter::present({result_, sending_, typed, beta_.pendingReports.get()});
    counter_->setText(q(ReportSheetPresenter::counter(typed)));
    // The message takes room of its own: the sheet grows at the bottom instead of squeezing the text.
    const bool resized = message_->isHidden() == look.message.has_value();
    message_->setVisible(look.message.has_value());
    message_->setText(q(look.message.value_or("")));
    setLabelColour(*message_, look.messageColour);
    waiting_->setVisible(look.waitingLine.has_value());
    waiting_->setText(q(look.waitingLine.value_or("")));
    close_->setText(q(look.closeLabel));
    email_->setVisible(look.emailShown);
    send_->setVisible(look.sendShown);
    send_->setEnabled(look.sendEnabled);
    if (resized)
        fitHeight();
}

void ReportProblemSheet::send()
{
    // sending_ is set and refresh() runs before the report is built. Send is disabled at once,
    // because sendEnabled requires that nothing is being sent, so a second click or default action
    // cannot send twice.
    sending_ = true;
    refresh();
    const bool include = include_ && include_->isChecked();
    ProblemReport report = beta_.makeReport(topic(), text().toStdString(), include);
    // The coroutine gets a guarded pointer to the sheet and shared ownership of the model. The
    // model outlives the send even if the sheet closes. This requires that the model is owned by a
    // shared_ptr.
    startDetached(deliver(QPointer(this), beta_.shared_from_this(), std::move(report)), "sending a problem report");
}

QCoro::Task<void> ReportProblemSheet::deliver(QPointer<ReportProblemSheet> sheet, std::shared_ptr<BetaModel> beta,
                                              ProblemReport report)
{
    // The sheet may be destroyed while this await is pending, which is why the guarded pointer is
    // checked afterwards.
    const BetaModel::ReportResult result = co_await beta->send(std::move(report));
    // A closed sheet's result goes nowhere; the model has queued what it could not deliver.
    if (!sheet)
        co_return;
    // The result is stored and sending_ cleared before refresh(). On a sent or queued result, Send
    // hides and Cancel becomes Close.
    sheet->result_ = result;
    sheet->sending_ = false;
    sheet->refresh();
}

void ReportProblemSheet::email()
{
    // The mail carries the app's version and build. When mailURL gives no link, nothing is opened.
    const DiagnosticsBatch::AppPart app {std::string(AmbrelVersion::string), std::string(AmbrelVersion::build)};
    if (const auto link = BetaModel::mailURL(topic(), text().toStdString(), app))
        openLink(*link);
}

} // namespace amb
