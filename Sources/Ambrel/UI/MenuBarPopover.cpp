/*
 * Builds and places the tray popover. The constructor observes the model's state, host, simulation
 * flag and spec and the session's change signal. Each change calls refresh(), which asks
 * MenuBarPresenter for Values from inputs() and rebuilds the whole content widget only when they
 * differ from those on screen. popUp() refreshes, sizes and positions the window, and the buttons
 * call the given actions or start the guest's suspend or stop.
 */
#include "Ambrel/UI/MenuBarPopover.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/UI/MyAppsPresenter.h"
#include "Ambrel/UI/OneLineLabel.h"
#include "Ambrel/UI/OpenAppRow.h"
#include "Ambrel/UI/Theme/StatusDot.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace amb {
namespace {

// The guest's memory against the host's: a track with the filled share over it.
class MemoryBar : public QWidget {
public:
    // The share is used as given; the presenter clamps memoryFill to 0 … 1, so the fill never runs
    // past the track.
    explicit MemoryBar(double fill) : fill_(fill) { setFixedHeight(8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Shapes::fillCapsule(painter, rect(), Ax::card());
        // With no share the fill is skipped; otherwise it is a capsule from the left edge, width()
        // × fill_ wide: 0.5 of a 320-wide bar is 160 pixels.
        if (fill_ > 0)
            Shapes::fillCapsule(painter, QRectF(0, 0, width() * fill_, height()), Ax::vulcanico());
    }

private:
    double fill_;
};

QWidget* divider()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Ax::cardLine());
    line->setPalette(palette);
    return line;
}

QHBoxLayout* figureRow(const std::string& caption, const std::string& value)
{
    auto* row = new QHBoxLayout;
    row->addWidget(themeLabel(QString::fromStdString(caption), AxFont::system(13, QFont::Bold), Ax::text2()));
    row->addStretch();
    row->addWidget(themeLabel(QString::fromStdString(value), AxFont::system(13, QFont::Black), Ax::text()));
    return row;
}

QLabel* wordmark()
{
    const QString name = QStringLiteral("Ambrel");
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setFont(AxFont::display(22));
    // All but the last two letters take the text colour and the last two the accent: "Ambrel"
    // becomes "Ambr" and "el". The accessible name keeps the plain word.
    label->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                       .arg(Ax::text().name(), name.left(name.size() - 2), Ax::vulcanico().name(), name.right(2)));
    label->setAccessibleName(name);
    return label;
}

// Buttons side by side, 18 apart and centred; where a font makes them wider than `room`, the last ones move
// to a row of their own.
void addCentredRows(QVBoxLayout& column, const std::vector<QWidget*>& buttons, int room)
{
    constexpr int spacing = 18;
    QHBoxLayout* row = nullptr;
    int used = 0;
    // Equal stretches before and after the buttons centre them in the column.
    const auto finish = [&] {
        row->insertStretch(0);
        row->addStretch();
        column.addLayout(row);
    };
    for (QWidget* button : buttons) {
        const int width = button->sizeHint().width();
        // A new row starts only when one is open and the next button with its gap would pass
        // `room`: with room 328 and widths 100, 120 and 110, the first two fit at 238, the third
        // would reach 366 and moves below. A button wider than `room` still gets a row of its own.
        if (row && used + spacing + width > room) {
            finish();
            row = nullptr;
        }
        if (!row) {
            row = new QHBoxLayout;
            row->setSpacing(spacing);
            used = 0;
        } else {
            used += spacing;
        }
        row->addWidget(button);
        used += width;
    }
    if (row)
        finish();
}

QCoro::Task<void> suspendGuest(std::shared_ptr<GuestSession> session)
{
    // The session arrives by shared_ptr value, which the coroutine frame holds, so it stays alive
    // until the suspend is over.
    co_await session->suspend();
}

QCoro::Task<void> stopGuestSoon(std::shared_ptr<GuestSession> session)
{
    co_await session->stop(std::chrono::seconds(20));
}

} // namespace

MenuBarPopover::MenuBarPopover(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Popup), model_(model), actions_(std::move(actions))
{
    setAccessibleName(QStringLiteral("Ambrel"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Ax::noturno());
    setPalette(palette);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the window take its content's size hint, so each rebuilt content resizes
    // the popover.
    layout_->setSizeConstraint(QLayout::SetFixedSize);

    // Each observed value only triggers a refresh; the value passed in is ignored and every input
    // is read again.
    const auto update = [this](const auto&) { refresh(); };
    subscriptions_.push_back(model_.state.observe(update));
    subscriptions_.push_back(model_.host.observe(update));
    subscriptions_.push_back(model_.isSimulation.observe(update));
    subscriptions_.push_back(model_.vmSpec.observe(update));
    connect(model_.session().get(), &GuestSession::changed, this, [this] { refresh(); });
}

MenuBarPresenter::Inputs MenuBarPopover::inputs() const
{
    const auto& session = *model_.session();
    return {
        .phase = session.phase(),
        .asleep = session.isAsleep(),
        .simulation = model_.isSimulation.get(),
        .beta = model_.beta() && model_.beta()->isBeta(),
        .guestSettings = model_.guestSettings(),
        .settings = model_.state->settings,
        .kept = model_.state->migrated,
        .running = session.runningBundleIDs(),
        .hostMemoryBytes = model_.host->memoryBytes,
    };
}

void MenuBarPopover::refresh()
{
    auto values = MenuBarPresenter::values(inputs());
    // Equal Values mean the same widgets, so repeated notifications cost only the comparison;
    // shown_ takes the new Values after the rebuild.
    if (shown_ == values)
        return;
    rebuild(values);
    shown_ = std::move(values);
}

void MenuBarPopover::rebuild(const MenuBarPresenter::Values& values)
{
    // A button of the old content may be the one whose click brought this change.
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget;
    // 360 wide less the 16-pixel margins on each side leaves 328 for the contents, the `room`
    // passed to addCentredRows below.
    content_->setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* bird = new BrandImage("crow-sticker", "bird.fill");
    bird->setFixedSize(46, 54);
    header->addWidget(bird);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(wordmark());
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusRow->addWidget(new StatusDot(7, values.isRunning ? Ax::Status::worksDot() : Ax::text3()));
    // Stretch 1 gives the title the row's remaining width, leaving the chip and badge at their
    // size hints.
    statusRow->addWidget(new OneLineLabel(QString::fromStdString(values.title), AxFont::system(12, QFont::Black),
                                          values.isRunning ? Ax::Status::worksText() : Ax::text2()),
                         1);
    if (values.simulation)
        statusRow->addWidget(new StatusChip(QString::fromStdString(L("SIMULATION")), StatusChip::Kind::accent));
    // The badge comes from a factory because each rebuild deletes the old content with every
    // widget in it.
    if (values.beta && actions_.betaBadge)
        statusRow->addWidget(actions_.betaBadge());
    status->setAccessibleName(QString::fromStdString(values.title));
    titles->addWidget(status);
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addWidget(divider());
    auto* openNow = new SectionLabel(QString::fromStdString(L("Open now")));
    openNow->setContentsMargins(10, 0, 10, 0);
    column->addWidget(openNow);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    if (values.openApps.empty()) {
        auto* none = themeLabel(QString::fromStdString(L("No kept apps are open.")), AxFont::system(13, QFont::Normal),
                                Ax::text2());
        none->setContentsMargins(10, 6, 10, 6);
        rows->addWidget(none);
    }
    for (const auto& app : values.openApps)
        rows->addWidget(new OpenAppRow(app.name, MyAppsPresenter::iconPath(app), [this, app] { model_.openShim(app); }));
    // Four or more rows go into a frameless area 150 high with its vertical bar always shown; its
    // viewport is left unpainted so the popover's colour shows through.
    if (values.scrolls) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setWidget(list);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setFixedHeight(150);
        column->addWidget(scroll);
    } else {
        column->addWidget(list);
    }
    column->addWidget(divider());

    auto* memory = new QWidget;
    auto* figures = new QVBoxLayout(memory);
    figures->setContentsMargins(4, 0, 4, 0);
    figures->setSpacing(8);
    figures->addLayout(figureRow(L("Virtual Mac memory"), L("{} GB", values.guestGB)));
    figures->addWidget(new MemoryBar(values.memoryFill));
    figures->addLayout(figureRow(L("Sleeps after"), values.sleepText));
    memory->setAccessibleName(QString::fromStdString(values.memoryAccessibility));
    column->addWidget(memory);

    auto* open = new AxButton(AxButton::Style::primary, QString::fromStdString(L("Open Ambrel")), AxButtonSize::wide);
    connect(open, &QAbstractButton::clicked, this, [this] { actions_.openMain(); });
    column->addWidget(open);
    auto* sleep = new AxButton(AxButton::Style::secondary, QString::fromStdString(L("Put the virtual Mac to sleep")),
                               AxButtonSize::wide);
    sleep->setEnabled(values.canSleep);
    connect(sleep, &QAbstractButton::clicked, this, [this] { sleepGuest(); });
    column->addWidget(sleep);
    if (values.showDebugWindow) {
        auto* debug = new AxButton(AxButton::Style::text, QString::fromStdString(L("Show the virtual Mac’s window (debug)")));
        connect(debug, &QAbstractButton::clicked, this, [this] { actions_.showVMWindow(); });
        column->addWidget(debug, 0, Qt::AlignHCenter);
    }
    auto* stop = new AxButton(AxButton::Style::text, QString::fromStdString(L("Stop the virtual Mac")));
    stop->setEnabled(values.canStop);
    if (!values.canStop) {
        // The disabled stop button is also faded to 45 % opacity; the effect is parented to the
        // button and goes with it.
        auto* faded = new QGraphicsOpacityEffect(stop);
        faded->setOpacity(0.45);
        stop->setGraphicsEffect(faded);
    }
    connect(stop, &QAbstractButton::clicked, this, [this] { stopGuest(); });
    auto* report = new AxButton(AxButton::Style::text, QString::fromStdString(L("Report a problem…")));
    connect(report, &QAbstractButton::clicked, this, [this] { actions_.reportProblem(); });
    auto* quit = new AxButton(AxButton::Style::text, QString::fromStdString(L("Quit Ambrel")));
    connect(quit, &QAbstractButton::clicked, this, [this] { actions_.quit(); });
    // Stop, report and quit share centred rows in the 328 pixels inside the margins.
    addCentredRows(*column, {stop, report, quit}, popoverWidth - 2 * 16);

    layout_->addWidget(content_);
}

void MenuBarPopover::sleepGuest()
{
    startDetached(suspendGuest(model_.session()), "put the guest to sleep");
}

void MenuBarPopover::stopGuest()
{
    startDetached(stopGuestSoon(model_.session()), "stop the guest");
}

void MenuBarPopover::popUp(const QRect& anchor)
{
    // Refreshing first makes the content current and gives values() something to return;
    // adjustSize() then settles height() for the placement below.
    refresh();
    adjustSize();
    const QPoint cursor = QCursor::pos();
    // Centred under the anchor, one pixel past its inclusive bottom edge: an anchor centred at x =
    // 1900 gives x = 1720.
    const QPoint wanted = anchor.isEmpty() ? cursor : QPoint(anchor.center().x() - popoverWidth / 2, anchor.bottom() + 1);
    const QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? cursor : anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint place = wanted;
    if (screen) {
        const QRect room = screen->availableGeometry();
        // A tray at the bottom: the popover goes above the icon instead of off the screen.
        if (!anchor.isEmpty() && place.y() + height() > room.bottom())
            place.setY(anchor.top() - height());
        // std::max keeps clamp's upper bound at or above its lower one when the screen is narrower
        // than the popover. With room 0 … 1919, x is bounded by 1560, so a wanted 1720 moves to
        // 1560 and the right edge ends at 1919.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - popoverWidth + 1)));
        place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - height() + 1)));
    }
    move(place);
    show();
    // Raising, activating and focusing let the popover take the keyboard, so keyPressEvent sees
    // Return at once.
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void MenuBarPopover::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so keypad Enter counts as plain Enter; with any other modifier
    // the key is passed on.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        actions_.openMain();
        return;
    }
    // The base class handles the rest, which for a popup includes closing on Escape.
    QWidget::keyPressEvent(event);
}

} // namespace amb
