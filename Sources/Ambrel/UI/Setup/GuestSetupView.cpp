/*
 * Builds the virtual-Mac setup screen and rebuilds it whole whenever the model, the navigation or
 * the session changes. Each change only schedules a rebuild on the next event-loop turn, and
 * scheduled_ folds several changes into one. rebuild() drops the old content widget and makes a
 * new one from leftColumn() and rightColumn(), which read current values directly rather than
 * keeping copies. The start, sleep and stop buttons run the session's coroutines detached, each
 * holding the session by shared pointer.
 */
#include "Ambrel/UI/Setup/GuestSetupView.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/UI/Presentation/SetupPresenter.h"
#include "Ambrel/UI/Setup/SetupSteps.h"
#include "Ambrel/UI/Setup/SetupWidgets.h"
#include "Ambrel/UI/Setup/SimulationCard.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/IconButton.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/ScreenTitle.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace amb {
namespace {

using namespace SetupWidgets;
using Controls = SetupPresenter::Controls;

// Takes the session by shared_ptr so it stays alive for the whole detached coroutine, even after a
// rebuild deletes the button that started it; the started result is discarded.
QCoro::Task<void> startGuest(std::shared_ptr<GuestSession> session)
{
    try {
        (void)co_await session->ensureStarted();
    } catch (...) {
        // The session reports its own failure (status and last error).
    }
}

QCoro::Task<void> suspendGuest(std::shared_ptr<GuestSession> session) { co_await session->suspend(); }

// Passes the session a 20-second limit for the stop.
QCoro::Task<void> stopGuest(std::shared_ptr<GuestSession> session) { co_await session->stop(std::chrono::seconds(20)); }

// The two variants of the control row: the wide one whenever it fits, else the compact one.
class ControlRow : public QWidget {
public:
    // Both variants sit in one column, and only one is visible at a time; the wide one shows
    // first.
    ControlRow(QWidget* wide, QWidget* compact) : wide_(wide), compact_(compact)
    {
        auto* layout = column(0, this);
        layout->addWidget(wide_);
        layout->addWidget(compact_);
        compact_->hide();
    }
    // Preferred size is the wide variant's and minimum the compact one's, so a layout may squeeze
    // the row down to the compact width.
    QSize sizeHint() const override { return wide_->sizeHint(); }
    QSize minimumSizeHint() const override { return compact_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // For example, a 500 px row with a 560 px wide hint shows the compact variant; at 560 px
        // or more the wide one returns.
        const bool fits = event->size().width() >= wide_->sizeHint().width();
        wide_->setVisible(fits);
        compact_->setVisible(!fits);
        QWidget::resizeEvent(event);
    }

private:
    QWidget* wide_;
    QWidget* compact_;
};

// One host check as a row: a round 22 px mark, a tick when met and a cross otherwise, then the
// title above the detail.
QWidget* checkRow(const HostCapabilities::Check& check)
{
    auto* line = row(10);
    line->setAlignment(Qt::AlignTop);
    auto* mark = new QLabel;
    mark->setFixedSize(22, 22);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(Symbol::pixmap(check.ok ? "checkmark" : "xmark", 10,
                                   check.ok ? Ax::Status::worksText() : Ax::Status::noText()));
    // A radius of 11 is half the 22 px size, which makes the mark a circle; the colour is written
    // with its alpha kept.
    mark->setStyleSheet(QString("background: %1; border-radius: 11px;")
                            .arg((check.ok ? Ax::Status::okBG() : Ax::Status::noBG()).name(QColor::HexArgb)));
    line->addWidget(mark);
    auto* words = column(1);
    words->addWidget(wrapped(check.title, AxFont::system(14, QFont::Bold), Ax::text()));
    words->addWidget(wrapped(check.detail, AxFont::system(12, QFont::Normal), Ax::text2()));
    line->addLayout(words, 1);
    QWidget* widget = holder(line);
    // Screen readers get the title as the name and "OK" or "not met" as the description, since the
    // mark itself is only a picture.
    widget->setAccessibleName(text(check.title));
    widget->setAccessibleDescription(text(check.ok ? L("OK") : L("not met")));
    return widget;
}

QWidget* padded(QLayout* layout, bool highlighted)
{
    auto* inner = holder(layout);
    inner->setContentsMargins(18, 16, 18, 16);
    // The card's first option is the highlight flag; the setup screen passes true only for the
    // guest tools card.
    return new Card({highlighted, false, 18, 0}, inner);
}

} // namespace

GuestSetupView::GuestSetupView(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), nav_(nav)
{
    body_ = column(0, this);
    body_->setContentsMargins(32, 26, 32, 24);
    // One handler for every observed value: its argument is ignored, since a rebuild reads
    // everything afresh.
    const auto later = [this](const auto&) { scheduleRebuild(); };
    // Each subscription is stored in subscriptions_, which lives as long as the view.
    subscriptions_.push_back(model.host.observe(later));
    subscriptions_.push_back(model.guestToolsUpdate.observe(later));
    subscriptions_.push_back(model.vmInstalled.observe(later));
    subscriptions_.push_back(model.downloadFraction.observe(later));
    subscriptions_.push_back(model.installFraction.observe(later));
    subscriptions_.push_back(model.isSimulation.observe(later));
    subscriptions_.push_back(model.restoreImageURL.observe(later));
    subscriptions_.push_back(model.catalogEntry.observe(later));
    subscriptions_.push_back(model.localImage.observe(later));
    subscriptions_.push_back(model.localImageCheck.observe(later));
    subscriptions_.push_back(model.localImageCandidates.observe(later));
    subscriptions_.push_back(model.busy.observe(later));
    subscriptions_.push_back(model.isDownloading.observe(later));
    subscriptions_.push_back(model.downloadConsent.observe(later));
    subscriptions_.push_back(model.diskSpaceOverride.observe(later));
    subscriptions_.push_back(model.state.observe(later));
    subscriptions_.push_back(model.agentStatus.observe(later));
    subscriptions_.push_back(nav.previewSetupSteps.observe(later));
    // Session changes, such as its phase or sleep, go through the same scheduled rebuild as model
    // changes.
    connect(&session, &GuestSession::changed, this, [this] { scheduleRebuild(); });
    // The first content is built at once rather than scheduled, so the screen never appears empty.
    rebuild();
}

GuestSetupView::~GuestSetupView() = default;

void GuestSetupView::showEvent(QShowEvent* event)
{
    // The local restore images are looked for each time the screen appears.
    model_.findLocalRestoreImages();
    QWidget::showEvent(event);
}

// A click may change the model while its own button runs: the old widgets go only after it returned.
void GuestSetupView::scheduleRebuild()
{
    // A rebuild already pending will read this change too, so a second one would only repeat it.
    if (scheduled_)
        return;
    scheduled_ = true;
    // With this as the timer's context, the rebuild does not run if the view is deleted first.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void GuestSetupView::rebuild()
{
    // Cleared first, so a change that arrives during this rebuild schedules another one instead of
    // being lost.
    scheduled_ = false;
    if (content_) {
        // Hidden at once so the old content stops taking space; deleteLater frees it after the
        // current event, keeping a clicked button alive until its handler returns.
        content_->hide();
        content_->deleteLater();
    }
    auto* layout = column(20);
    auto* title = new ScreenTitle(text(L("Set up the Ambrel virtual Mac")),
                                  text(SetupPresenter::subtitle(model_.isSimulation.get(), nav_.previewSetupSteps.get(),
                                                                model_.host->isAppleSilicon)));
    title->setMaximumWidth(640);
    layout->addWidget(title);
    auto* columns = row(20);
    columns->setAlignment(Qt::AlignTop);
    // The left column takes the spare width with stretch 1; the right one keeps its fixed 300 px.
    columns->addWidget(leftColumn(), 1, Qt::AlignTop);
    columns->addWidget(rightColumn(), 0, Qt::AlignTop);
    layout->addLayout(columns, 1);
    layout->addStretch();
    content_ = holder(layout);
    body_->addWidget(content_);
    // A screen already on show shows its new content at once, not on a later turn of the event loop.
    if (isVisible())
        content_->show();
}

QWidget* GuestSetupView::leftColumn()
{
    auto* layout = column(12);
    // The guest tools card appears only while the model publishes an update version.
    if (const auto& version = model_.guestToolsUpdate.get())
        layout->addWidget(guestToolsCard(*version));
    // Simulation shows its own card, except when the navigation previews the setup steps, which
    // shows the steps even in Simulation.
    if (model_.isSimulation.get() && !nav_.previewSetupSteps.get())
        layout->addWidget(new SimulationCard(model_, session_));
    else
        layout->addWidget(new SetupSteps(model_, session_, nav_.previewSetupSteps.get()));
    layout->addWidget(controls());
    layout->addStretch();
    return holder(layout);
}

QWidget* GuestSetupView::guestToolsCard(const std::string& version)
{
    auto* line = row(12);
    line->setAlignment(Qt::AlignTop);
    line->addWidget(new IconTile("arrow.down.circle.fill", 34, 17, Ax::accentText(), Ax::accentWash()));
    line->addWidget(wrapped(L("Ambrel Guest Tools {} is ready. In the virtual Mac’s window, open “My Shared Files” → "
                              "“Ambrel” and double-click “Ambrel Guest Tools”.",
                              version),
                            AxFont::system(13, QFont::Bold), Ax::textSoft()),
                    1);
    // Weak, so the button does nothing once the model is gone.
    std::weak_ptr<AppModel> weak = model_.weak_from_this();
    line->addWidget(button(false, L("Show the virtual Mac’s window"), AxButtonSize::mini, [weak] {
        // Both the model and its showGuestWindow callback are checked, since the callback may be
        // empty.
        if (auto m = weak.lock(); m && m->showGuestWindow)
            m->showGuestWindow();
    }));
    auto* inner = holder(line);
    inner->setContentsMargins(14, 14, 14, 14);
    return new Card({true, false, 18, 0}, inner);
}

QWidget* GuestSetupView::controls()
{
    // The presenter decides both whether setup is running and the row's state; this method only
    // turns that state into widgets.
    const bool settingUp = SetupPresenter::settingUp(nav_.previewSetupSteps.get(), model_.isSimulation.get(),
                                                     model_.vmInstalled.get(), model_.downloadFraction.get(),
                                                     model_.installFraction.get());
    const Controls state = SetupPresenter::controls(settingUp, session_.phase(), session_.isAsleep(),
                                                    model_.isSimulation.get(), model_.vmInstalled.get());
    // The buttons' lambdas capture this shared pointer rather than the view, so they outlive a
    // rebuild.
    const auto session = session_.shared_from_this();
    // The lambda captures this pointer rather than the view, so it does not depend on a view a
    // rebuild may delete.
    Navigation* nav = &nav_;
    // Called twice, once per variant: each call makes its own widgets and lambdas, since one
    // widget cannot sit in both rows.
    auto variant = [&](bool compact) {
        auto* line = row(12);
        // Any other value of state.first leaves the first slot empty, so the row begins with Sleep
        // and Stop.
        if (state.first == Controls::First::continueInBackground) {
            line->addWidget(button(true, L("Continue in the background"), AxButtonSize::regular,
                                   [nav] { nav->screen.set(Screen::myApps); }));
        } else if (state.first == Controls::First::startButton) {
            auto* start = button(true, state.startLabel, AxButtonSize::regular,
                                 [session] { startDetached(startGuest(session), "start the guest"); });
            start->setIcon(Symbol::pixmap("play.fill", 14, Ax::onAccent()));
            // The start button is always built when asked for, but it may be disabled.
            start->setEnabled(state.startEnabled);
            line->addWidget(start);
        }
        const auto suspend = [session] { startDetached(suspendGuest(session), "put the guest to sleep"); };
        const auto stop = [session] { startDetached(stopGuest(session), "stop the guest"); };
        // The wide variant uses labelled buttons; the compact one uses icon buttons whose names
        // carry the longer labels.
        if (!compact) {
            for (const auto& [label, action] : {std::pair {L("Sleep"), std::function<void()>(suspend)},
                                                std::pair {L("Stop"), std::function<void()>(stop)}}) {
                auto* secondary = button(false, label, AxButtonSize::regular, action);
                secondary->setEnabled(state.guestControlsEnabled);
                line->addWidget(secondary);
            }
        } else {
            for (const auto& [symbol, label, action] :
                 {std::tuple {"moon", L("Put the virtual Mac to sleep"), std::function<void()>(suspend)},
                  std::tuple {"stop.fill", L("Stop the virtual Mac"), std::function<void()>(stop)}}) {
                auto* icon = new IconButton(symbol, text(label));
                QObject::connect(icon, &QAbstractButton::clicked, icon, action);
                icon->setEnabled(state.guestControlsEnabled);
                // The icon's disabled look comes from this effect: 45 % opacity while the guest
                // controls are off, full otherwise.
                auto* opacity = new QGraphicsOpacityEffect(icon);
                opacity->setOpacity(state.guestControlsEnabled ? 1.0 : 0.45);
                icon->setGraphicsEffect(opacity);
                line->addWidget(icon);
            }
        }
        line->addStretch();
        return holder(line);
    };
    // The first call builds the wide variant and the second the compact one, matching ControlRow's
    // order.
    return new ControlRow(variant(false), variant(true));
}

QWidget* GuestSetupView::rightColumn()
{
    auto* layout = column(14);
    auto* checks = column(12);
    checks->addWidget(new SectionLabel(text(L("This computer"))));
    // One row per host check, in the order the host lists them.
    for (const HostCapabilities::Check& check : model_.host->checks())
        checks->addWidget(checkRow(check));
    layout->addWidget(padded(checks, false));
    auto* personal = row(12);
    personal->setAlignment(Qt::AlignTop);
    auto* shield = new QLabel;
    shield->setPixmap(Symbol::pixmap("checkmark.shield", 18, Ax::accentText()));
    personal->addWidget(shield);
    auto* notice = new QLabel(text(L("The virtual Mac is for <b>personal, non-commercial use</b>, as Apple’s macOS "
                                     "licence allows. Your files stay on your computer.")));
    // Rich text, so the translated string's bold markup shows as bold.
    notice->setTextFormat(Qt::RichText);
    notice->setWordWrap(true);
    notice->setFont(AxFont::system(13, QFont::Normal));
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, Ax::textSoft());
    notice->setPalette(palette);
    personal->addWidget(notice, 1);
    auto* card = padded(personal, false);
    // The whole card takes the notice's text, as stored with its markup, as its accessible name.
    card->setAccessibleName(notice->text());
    layout->addWidget(card);
    layout->addStretch();
    auto* widget = holder(layout);
    // A fixed 300 px, so width changes go only to the left column and from there to ControlRow's
    // choice between its variants.
    widget->setFixedWidth(300);
    return widget;
}

} // namespace amb
