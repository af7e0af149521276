/*
 * Shows the guest virtual Mac's state as a card with an icon tile, a headline, a detail line and
 * one control. Each subscribed model value, and the session's changed signal, leads to refresh.
 * refresh asks GuestDisplay for the texts and MyAppsPresenter for the control, and swaps the tile
 * or the control only when what they call for differs from what is on show. A click goes to act,
 * which either starts detached coroutines on the session or switches the navigation screen; the
 * phase the session then publishes drives the next refresh.
 */
#include "Ambrel/UI/GuestBanner.h"

#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/Spinner.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace amb {
namespace {

// The banner's start drops what the start throws: the banner follows the phase the session publishes.
QCoro::Task<void> startQuietly(std::shared_ptr<GuestSession> session)
{
    // The shared pointer keeps the session alive while the coroutine is suspended.
    try {
        co_await session->ensureStarted();
    } catch (...) {
    }
}

} // namespace

GuestBanner::GuestBanner(AppModel& model, GuestSession& session, Navigation& nav, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), nav_(nav)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    outer->addWidget(new Card({.highlighted = false, .dashed = false, .radius = 18, .padding = 0}, content));
    row_ = new QHBoxLayout(content);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(14);

    auto* texts = new QWidget;
    auto* lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    headline_ = themeLabel({}, AxFont::system(15, QFont::Black), Ax::text());
    lines->addWidget(headline_);
    detail_ = themeLabel({}, AxFont::system(13, QFont::Normal), Ax::text2());
    detail_->setWordWrap(true);
    // The detail is capped at two lines of its font's height.
    detail_->setMaximumHeight(2 * QFontMetrics(detail_->font()).lineSpacing());
    lines->addWidget(detail_);
    row_->addWidget(texts, 1);
    row_->addSpacing(8);

    // One handler serves every value, since refresh reads everything it needs from the model and
    // the session.
    const auto update = [this](const auto&) { refresh(); };
    subscriptions_.push_back(model_.state.observe(update));
    subscriptions_.push_back(model_.isSimulation.observe(update));
    subscriptions_.push_back(model_.vmInstalled.observe(update));
    subscriptions_.push_back(model_.vmSpec.observe(update));
    connect(&session_, &GuestSession::changed, this, [this] { refresh(); });
}

void GuestBanner::refresh()
{
    const auto display =
        GuestDisplay::make(session_.phase(), session_.isAsleep(), model_.isSimulation.get(), model_.guestSettings());
    headline_->setText(QString::fromStdString(display.headline));
    detail_->setText(QString::fromStdString(display.bannerDetail));
    setAccessibleName(QString::fromStdString(display.headline + "\n" + display.bannerDetail));

    // tileRunning_ starts empty, so the first refresh always builds a tile; after that, a tile is
    // built only when the running state flips.
    if (tileRunning_ != display.isRunning) {
        tileRunning_ = display.isRunning;
        auto* tile = display.isRunning ? new IconTile("macwindow", 40, 12, Ax::Status::worksText(), Ax::Status::worksBG())
                                       : new IconTile("macwindow", 40, 12, Ax::text2(), Ax::Status::untestedBG());
        if (tile_) {
            // The layout hands back the old item, which is ours.
            const std::unique_ptr<QLayoutItem> replaced(row_->replaceWidget(tile_, tile));
            // The old tile is hidden now and deleted once control returns to the event loop.
            tile_->hide();
            tile_->deleteLater();
        } else {
            row_->insertWidget(0, tile);
        }
        tile_ = tile;
    }

    const auto wanted = MyAppsPresenter::bannerControl(display, model_.isSimulation.get(), model_.vmInstalled.get(),
                                                       session_.isAsleep());
    // shown_ starts empty, so the first refresh always builds a control; after that, an unchanged
    // control is left in place.
    if (shown_ == wanted)
        return;
    shown_ = wanted;
    QWidget* slot = nullptr;
    // Reset first so that the spinner case leaves control() null.
    control_ = nullptr;
    if (wanted.kind == MyAppsPresenter::BannerControl::Kind::spinner) {
        slot = new Spinner(14);
    } else {
        auto* button = new AxButton(AxButton::Style::secondary, QString::fromStdString(wanted.title), AxButtonSize::small);
        // The kind is captured by value, so the button acts on the control it was made for.
        connect(button, &QAbstractButton::clicked, this, [this, kind = wanted.kind] { act(kind); });
        control_ = button;
        slot = button;
    }
    if (controlSlot_) {
        // The old control may be the button whose click brought this change.
        const std::unique_ptr<QLayoutItem> replaced(row_->replaceWidget(controlSlot_, slot));
        controlSlot_->hide();
        controlSlot_->deleteLater();
    } else {
        // The first control is appended after the texts and the 8 px spacing.
        row_->addWidget(slot, 0, Qt::AlignVCenter);
    }
    controlSlot_ = slot;
}

void GuestBanner::act(MyAppsPresenter::BannerControl::Kind kind)
{
    using Kind = MyAppsPresenter::BannerControl::Kind;
    switch (kind) {
    // shared_from_this requires that the session is owned by a shared_ptr.
    case Kind::sleep: startDetached(session_.shared_from_this()->suspend(), "put the guest to sleep"); break;
    case Kind::start: startDetached(startQuietly(session_.shared_from_this()), "start the guest"); break;
    // Setting up is not started from here; it only opens the guest screen.
    case Kind::setUp: nav_.screen.set(Screen::guest); break;
    // The spinner has no button, so there is nothing to do.
    case Kind::spinner: break;
    }
}

} // namespace amb
