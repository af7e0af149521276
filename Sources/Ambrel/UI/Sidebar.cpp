/*
 * Builds the fixed-width sidebar: a logo, a beta badge from the given factory in beta builds, one
 * navigation row per visible screen, and a guest status card at the bottom. The rows are kept in a
 * map by screen. Changes to the navigation, the persisted state or the groups refresh their
 * selection and counts. Changes to the model's busy message, to Simulation mode or to the session
 * refill the status card instead. Both refreshes only read the model, the navigation and the
 * session.
 */
#include "Ambrel/UI/Sidebar.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Presentation/GuestDisplay.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/GuestStatusCard.h"
#include "Ambrel/UI/Theme/SidebarNavItem.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace amb {
namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

Sidebar::Sidebar(AppModel& model, GuestSession& session, Navigation& nav, BadgeFactory badge, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), nav_(nav)
{
    setFixedWidth(width);
    setAccessibleName(qt(L("Sidebar")));
    // Counts as beta only when a beta model exists and reports a beta build.
    const bool beta = model.beta() && model.beta()->isBeta();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 16);
    stack->setSpacing(4);
    // Room for the window's title-bar buttons.
    stack->addSpacing(32);

    auto* logo = new BrandImage("logo-horizontal-dark", "bird.fill", this);
    logo->setAccessibleName(qt(L("Ambrel")));
    // The wordmark is wide; its stand-in symbol is square and would take the rows' room.
    logo->setFixedSize(148, std::min(66, int(std::lround(148 / BrandImage::aspect("logo-horizontal-dark")))));
    auto* logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(6, 0, 6, 0);
    logoRow->addWidget(logo);
    logoRow->addStretch();
    stack->addLayout(logoRow);
    // The smaller gap applies when the beta badge follows the logo.
    stack->addSpacing(beta ? 6 : 18);

    // The badge row appears only when the build is beta and a factory was given.
    if (beta && badge) {
        auto* badgeRow = new QHBoxLayout;
        badgeRow->setContentsMargins(8, 0, 8, 0);
        badgeRow->addWidget(badge(this));
        badgeRow->addStretch();
        stack->addLayout(badgeRow);
        stack->addSpacing(12);
    }

    const std::vector<Screen> screens = ScreenInfo::visible(beta);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Screen screen = screens[i];
        SidebarNavItem::Fields fields;
        fields.title = qt(ScreenInfo::title(screen));
        fields.systemImage = qt(std::string(ScreenInfo::symbol(screen)));
        // Shortcuts follow the visible order: the first row gets 1, the third gets 3.
        fields.shortcut = Qt::Key(Qt::Key_1 + int(i));
        // A click sets the navigation's screen. The observer below then moves the selection.
        auto* row = new SidebarNavItem(fields, [&nav, screen] { nav.screen.set(screen); }, this);
        rows_[screen] = row;
        stack->addWidget(row);
    }
    stack->addStretch(1);
    stack->addSpacing(12);

    status_ = new GuestStatusCard({}, this);
    stack->addWidget(status_);

    subscriptions_.push_back(nav.screen.observe([this](Screen) { refreshRows(); }));
    subscriptions_.push_back(model.state.observe([this](const PersistedState&) { refreshRows(); }));
    subscriptions_.push_back(model.groups.observe([this](const auto&) { refreshRows(); }));
    subscriptions_.push_back(model.busy.observe([this](const auto&) { refreshStatus(); }));
    subscriptions_.push_back(model.isSimulation.observe([this](bool) { refreshStatus(); }));
    connect(&session, &GuestSession::changed, this, [this] { refreshStatus(); });
}

SidebarNavItem* Sidebar::row(Screen screen) const
{
    const auto found = rows_.find(screen);
    return found == rows_.end() ? nullptr : found->second;
}

void Sidebar::refreshRows()
{
    // Every row's selection is set again. The My Apps row shows the number of migrated apps as its
    // first number, the Find Apps row shows the number of apps to keep as its second, and the
    // other rows keep their numbers.
    for (const auto& [screen, row] : rows_) {
        row->setSelected(screen == nav_.screen.get());
        if (screen == Screen::myApps)
            row->setNumbers(int(model_.state->migrated.size()), std::nullopt);
        else if (screen == Screen::findApps)
            row->setNumbers(std::nullopt, int(model_.appsToKeepCount()));
    }
}

void Sidebar::refreshStatus()
{
    const GuestDisplay display = GuestDisplay::make(session_.phase(), session_.isAsleep(), model_.isSimulation.get(),
                                                    model_.guestSettings());
    const auto& busy = model_.busy.get();
    GuestStatusCard::Fields fields;
    fields.title = qt(display.title);
    // The detail uses the model's busy message first, then the session's status while the guest
    // display is busy, and the display's own detail otherwise.
    fields.detail = qt(busy ? *busy : display.isBusy ? session_.status() : display.detail);
    fields.simulation = model_.isSimulation.get();
    // The card shows as busy when either the guest display or the model is busy.
    fields.busy = display.isBusy || busy.has_value();
    status_->setFields(fields);
}

void Sidebar::paintEvent(QPaintEvent*)
{
    // The whole sidebar is filled with the deep background colour before its children draw.
    QPainter(this).fillRect(rect(), Ax::deep());
}

} // namespace amb
