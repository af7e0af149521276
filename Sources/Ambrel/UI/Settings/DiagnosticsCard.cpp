/*
 * Builds the Diagnostics card from top to bottom. The header holds the title, an optional beta
 * badge and the log buttons; below it come an optional consent section, a divider, a status row
 * with a coloured dot, and a log panel that starts hidden. The status line follows the session's
 * changed signal. The log panel and the copy button follow model_.log through logSubscription_,
 * which the card holds for its lifetime.
 */
#include "Ambrel/UI/Settings/DiagnosticsCard.h"

#include "AmbCore/Support/Localization.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Settings/DiagnosticsSlots.h"
#include "Ambrel/UI/Theme/StatusDot.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Joins lines with newlines and no trailing newline; an empty list gives an empty string.
QString joined(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const auto& line : lines)
        list << q(line);
    return list.join('\n');
}

} // namespace

DiagnosticsCard::DiagnosticsCard(AppModel& model, GuestSession& session, QWidget* parent)
    : SettingsCard(12, parent), model_(model), session_(session),
      logButton_(new AxButton(AxButton::Style::secondary, q(L("Show log")), AxButtonSize::mini, false, this)),
      copyButton_(new AxButton(AxButton::Style::secondary, q(L("Copy log")), AxButtonSize::mini, false, this)),
      dot_(new StatusDot(8, {}, this)), status_(themeLabel({}, AxFont::system(13, QFont::Bold), Ax::text2(), this)),
      logPanel_(new QPlainTextEdit(this))
{
    setObjectName("diagnostics");
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel(q(L("Diagnostics")), this));
    // Each beta part is added only when its factory returns a widget.
    if (auto* badge = makeBetaBadge(model_, this))
        header->addWidget(badge);
    header->addStretch(1);
    header->addWidget(logButton_);
    header->addWidget(copyButton_);
    column()->addLayout(header);
    if (auto* consent = makeDiagnosticsConsent(model_, this))
        column()->addWidget(consent);

    // A one-pixel bar whose palette Window colour, painted through autoFillBackground, draws the
    // line.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, Ax::cardLine());
    divider->setPalette(palette);
    column()->addWidget(divider);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 1);
    column()->addLayout(statusRow);

    logPanel_->setReadOnly(true);
    logPanel_->setFixedHeight(180);
    logPanel_->setAccessibleName(q(L("Log")));
    // The system's fixed-width font at 11 pixels keeps log columns aligned.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    logPanel_->setFont(mono);
    logPanel_->setStyleSheet(QString("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 12px; padding: 10px; }")
                                 .arg(Ax::deep().name(), Ax::textSoft().name()));
    // Hidden until the log button toggles it through setShowLog.
    logPanel_->setVisible(false);
    column()->addWidget(logPanel_);

    QObject::connect(logButton_, &QAbstractButton::clicked, this, [this] { setShowLog(!showLog_); });
    QObject::connect(copyButton_, &QAbstractButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // Copies the model's lines, not the panel, so the "Nothing logged yet." placeholder never
        // reaches the clipboard.
        clipboard->setText(joined(model_.log.get()));
    });
    QObject::connect(&session_, &GuestSession::changed, this, [this] { refreshStatus(); });
    logSubscription_ = model_.log.observe([this](const std::vector<std::string>& lines) { refreshLog(lines); });
    // Fills the status line once, before any session change arrives.
    refreshStatus();
}

QString DiagnosticsCard::statusText() const { return status_->text(); }

void DiagnosticsCard::setShowLog(bool show)
{
    showLog_ = show;
    logButton_->setText(q(show ? L("Hide log") : L("Show log")));
    logPanel_->setVisible(show);
}

void DiagnosticsCard::refreshStatus()
{
    const auto backend = session_.backend();
    // Without a backend the name is empty, giving " · Running" for a status of "Running".
    const std::string name = backend ? backend->displayName() : std::string();
    status_->setText(q(name + " \u00b7 " + session_.status()));
    // The dot uses the working colour only while the session runs.
    dot_->setColour(session_.isRunning() ? Ax::Status::worksDot() : Ax::text3());
}

void DiagnosticsCard::refreshLog(const std::vector<std::string>& lines)
{
    // Copying is offered only when there is something logged.
    copyButton_->setEnabled(!lines.empty());
    logPanel_->setPlainText(lines.empty() ? q(L("Nothing logged yet.")) : joined(lines));
}

} // namespace amb
