/*
 * A row widget for one error: a warning symbol, a summary of at most three lines that HumanError
 * builds from the message and its inserted texts, a Copy details button and a close button. Both
 * the close button and the window-wide Escape shortcut call the dismiss callback the owner gives.
 * The banner never hides itself. setMessage keeps the raw message, which the tooltip shows and the
 * copied details are built from.
 */
#include "Ambrel/UI/ErrorBanner.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Presentation/HumanError.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

namespace amb {
namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// The banner's close button: the symbol alone in a frame that takes the click everywhere.
class CloseButton final : public QAbstractButton {
public:
    // The whole 28 by 28 frame takes clicks, while paintEvent draws the symbol in a 12 by 12
    // square inset by 8 on each side.
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qt(L("Dismiss error")));
        setToolTip(qt(L("Dismiss")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF frame = QRectF(rect()).adjusted(8, 8, -8, -8);
        Symbol::paint(painter, "xmark", frame, Ax::text2());
    }
};

} // namespace

ErrorBanner::ErrorBanner(std::string message, std::vector<std::string> inserted, std::function<void()> dismiss,
                         QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss))
{
    setAccessibleName(qt(L("Error")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(12);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill", 16, Ax::Status::noText(), devicePixelRatioF()));
    // The symbol only decorates; the banner's own accessible name already says Error.
    symbol->setAccessibleName({});
    symbol->setFixedSize(16, 16);
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    summary_ = themeLabel({}, AxFont::system(13, QFont::Bold), Ax::textSoft(), this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The height is capped at three line spacings, so a longer summary is cut. The raw text stays
    // in the tooltip.
    summary_->setMaximumHeight(QFontMetrics(summary_->font()).lineSpacing() * 3);
    summary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(summary_, 1, Qt::AlignVCenter);

    auto* copy = new AxButton(AxButton::Style::secondary, qt(L("Copy details")), AxButtonSize::mini, false, this);
    copy->setAccessibleDescription(qt(L("Copies the technical error text for support")));
    connect(copy, &QAbstractButton::clicked, this, [this] { copyDetails(); });
    row->addWidget(copy, 0, Qt::AlignVCenter);

    auto* close = new CloseButton(this);
    connect(close, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    row->addWidget(close, 0, Qt::AlignVCenter);

    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape fires anywhere in the banner's window, not only when the banner has focus.
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, this, [this] { escape(); });

    setMessage(std::move(message), std::move(inserted));
}

void ErrorBanner::setMessage(std::string message, std::vector<std::string> inserted)
{
    message_ = std::move(message);
    summary_->setText(qt(HumanError::summary(message_, inserted)));
    OutsideText::setToolTip(*summary_, qt(message_));
}

void ErrorBanner::copyDetails() const
{
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is cleared first, then the details derived from the raw message are set.
    clipboard->clear();
    clipboard->setText(qt(HumanError::details(message_)));
}

void ErrorBanner::escape()
{
    // A sheet or dialog over the window has Escape for itself.
    if (QApplication::activeModalWidget())
        return;
    dismiss_();
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF shape(rect());
    // The fill and the 1-pixel inside border share the same 14-pixel radius.
    Shapes::fillRounded(painter, shape, 14, Ax::Status::noBG());
    Shapes::insideBorder(painter, shape, 14, 1, Ax::Status::noLine());
}

} // namespace amb
