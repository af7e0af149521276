/*
 * Switches the main window between the welcome screen and a two-column layout: sidebar, divider,
 * and a column holding the error banner above the current screen. The constructor subscribes to
 * the model's state, the preview-welcome flag, the screen choice and the last error; these call
 * chooseContent, route and errorChanged. Replaced widgets go through discard, and pointers into a
 * discarded tree are set to null. That is why route and updateBanner first check content_ and
 * bannerHolder_ before doing any work.
 */
#include "Ambrel/UI/RootView.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Announcer.h"
#include "Ambrel/UI/ErrorBanner.h"
#include "Ambrel/UI/Presentation/HumanError.h"
#include "Ambrel/UI/Theme/Ax.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace amb {
namespace {

// The line between the sidebar and the content.
class Divider final : public QWidget {
public:
    // A one-pixel-wide strip; its height comes from the row layout.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    // Fills the whole strip with the sidebar line colour.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Ax::sidebarLine()); }
};

// Views go once control has left them: a screen's own button may be what replaces it.
template <class View>
void discard(View*& view)
{
    // Null-safe, so callers may discard a view that was never built.
    if (!view)
        return;
    // hide makes the view vanish at once, and deleteLater frees it only after the running event
    // handler returns. This matters because the banner's own dismiss button can be what triggers
    // its removal.
    view->hide();
    view->deleteLater();
    view = nullptr;
}

} // namespace

// announcements_ starts from the error already in the model.
RootView::RootView(AppModel& model, GuestSession& session, Navigation& nav, bool isPreview, Parts parts,
                   QWidget* parent)
    : QWidget(parent), model_(model), session_(session), nav_(nav), parts_(std::move(parts)),
      layout_(new QVBoxLayout(this)), announcer_(new Announcer(this)), announcements_(model.lastError.get())
{
    // Without autoFillBackground the palette's Window colour is not painted behind the children.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Ax::noturno());
    palette.setColor(QPalette::WindowText, Ax::text());
    setPalette(palette);
    // Zero margins and spacing let the welcome screen or the columns fill the whole view.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    // Accepting the terms or toggling the preview rechooses the content, a new screen re-routes,
    // and a new error refreshes the banner and may be announced.
    subscriptions_.push_back(model.state.observe([this](const auto&) { chooseContent(); }));
    subscriptions_.push_back(nav.previewWelcome.observe([this](bool) { chooseContent(); }));
    subscriptions_.push_back(nav.screen.observe([this](Screen) { route(); }));
    subscriptions_.push_back(model.lastError.observe([this](const auto& error) { errorChanged(error); }));
    sheets_ = std::make_unique<SheetPresenter>(*this, model, nav, isPreview, parts_.sheets);
}

RootView::~RootView()
{
    // Runs in the body, while every other member and child widget still exists, so no observer
    // callback or sheet outlives what it touches.
    subscriptions_.clear();
    sheets_.reset();
}

void RootView::chooseContent()
{
    // The welcome screen wins while the terms are not accepted, or while a preview of it is
    // forced.
    const bool welcome = !model_.state->acceptedPersonalUseTerms || nav_.previewWelcome.get();
    // Returns early only when nothing would change. On the first non-welcome call both welcome_
    // and columns_ are null, so the two columns get built.
    if (welcome == showsWelcome() && (welcome || columns_))
        return;
    if (welcome) {
        // The sidebar, banner and screen are children of columns_, so discarding it frees them.
        // The other pointers are only cleared.
        discard(columns_);
        sidebar_ = nullptr;
        content_ = nullptr;
        bannerHolder_ = nullptr;
        banner_ = nullptr;
        screenView_ = nullptr;
        // Cleared so that route builds the screen again when the columns return.
        routed_.reset();
        const ScreenContext context {model_, session_, nav_};
        // Without a welcome factory an empty widget keeps the welcome state visible to
        // showsWelcome.
        welcome_ = parts_.welcome ? parts_.welcome(context, this) : new QWidget(this);
        layout_->addWidget(welcome_);
        welcome_->show();
    } else {
        discard(welcome_);
        showTwoColumns();
    }
    // Keeps the announcer above the content just added to the same parent.
    announcer_->raise();
}

void RootView::showTwoColumns()
{
    columns_ = new QWidget(this);
    auto* row = new QHBoxLayout(columns_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(model_, session_, nav_, parts_.badge, columns_);
    row->addWidget(sidebar_);
    row->addWidget(new Divider(columns_));

    auto* column = new QWidget(columns_);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    bannerHolder_ = new QWidget(column);
    auto* holder = new QVBoxLayout(bannerHolder_);
    // Insets the banner from the column edges, with no bottom margin.
    holder->setContentsMargins(32, 18, 32, 0);
    content_->addWidget(bannerHolder_);
    // Stretch 1 gives the content column all the width the sidebar and divider leave.
    row->addWidget(column, 1);
    layout_->addWidget(columns_);
    // Both calls come after content_ and bannerHolder_ are set, because each returns early while
    // they are null.
    updateBanner();
    route();
    columns_->show();
}

void RootView::route()
{
    // Does nothing before the columns exist, or when the requested screen is already shown.
    if (!content_ || routed_ == nav_.screen.get())
        return;
    const Screen screen = nav_.screen.get();
    routed_ = screen;
    discard(screenView_);
    QWidget* column = content_->parentWidget();
    const auto factory = parts_.screens.find(screen);
    const ScreenContext context {model_, session_, nav_};
    // A screen missing from the map, or mapped to an empty function, gets a blank area.
    screenView_ = factory != parts_.screens.end() && factory->second ? factory->second(context, column)
                                                                     : new QWidget(column);
    screenView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 lets the screen take all height below the banner holder.
    content_->addWidget(screenView_, 1);
    screenView_->show();
}

void RootView::updateBanner()
{
    if (!bannerHolder_)
        return;
    const auto& error = model_.lastError.get();
    // With no error the holder is hidden too, so its margins take no space.
    if (!error) {
        discard(banner_);
        bannerHolder_->hide();
        return;
    }
    // An existing banner is updated in place rather than rebuilt.
    if (banner_) {
        banner_->setMessage(*error, model_.lastErrorInserted.get());
    } else {
        // Dismissing clears the model's error and, if there is a session, the session's error. The
        // error observer then discards the banner from inside its own click, which discard's
        // deferred deletion allows.
        banner_ = new ErrorBanner(*error, model_.lastErrorInserted.get(), [this] {
            model_.lastError.set(std::nullopt);
            if (const auto& session = model_.session())
                session->clearLastError();
        }, bannerHolder_);
        bannerHolder_->layout()->addWidget(banner_);
    }
    bannerHolder_->show();
}

void RootView::errorChanged(const std::optional<std::string>& error)
{
    updateBanner();
    // Only errors that announcements_.next reports as news are spoken.
    if (const auto news = announcements_.next(error))
        announcer_->announce(L("Error: {}", HumanError::summary(*news, model_.lastErrorInserted.get())));
}

} // namespace amb
