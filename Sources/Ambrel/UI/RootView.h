#pragma once

#include "Ambrel/App/Navigation.h"
#include "Ambrel/App/Published.h"
#include "Ambrel/App/RootRules.h"
#include "Ambrel/UI/SheetPresenter.h"
#include "Ambrel/UI/Sidebar.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace amb {

class Announcer;
class AppModel;
class ErrorBanner;
class GuestSession;

// What a screen is built from.
struct ScreenContext {
    AppModel& model;
    GuestSession& session;
    Navigation& nav;
};

// Builds a screen's widget each time the screen comes on show. A screen without one shows an empty area.
using ScreenFactory = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

// The main window's content: the welcome screen until the personal-use terms are accepted, then the sidebar
// with the error banner and the current screen; the window's sheets and its error announcements in either.
class RootView : public QWidget {
public:
    // The screens, sheets and badge of the whole application.
    struct Parts {
        std::map<Screen, ScreenFactory> screens;
        SheetFactories sheets;
        Sidebar::BadgeFactory badge;
        // The welcome screen (built anew each time it shows).
        ScreenFactory welcome;
    };
    static Parts standardParts();

    RootView(AppModel& model, GuestSession& session, Navigation& nav, bool isPreview, Parts parts = standardParts(),
             QWidget* parent = nullptr);
    ~RootView() override;

    bool showsWelcome() const { return welcome_ != nullptr; }
    Sidebar* sidebar() const { return sidebar_; }
    ErrorBanner* banner() const { return banner_; }
    QWidget* screenView() const { return screenView_; }
    SheetPresenter& sheets() { return *sheets_; }
    const Announcer& announcer() const { return *announcer_; }

private:
    void chooseContent();
    void showTwoColumns();
    void route();
    void updateBanner();
    void errorChanged(const std::optional<std::string>& error);

    AppModel& model_;
    GuestSession& session_;
    Navigation& nav_;
    const Parts parts_;
    QVBoxLayout* layout_;
    QWidget* welcome_ = nullptr;
    QWidget* columns_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* bannerHolder_ = nullptr;
    ErrorBanner* banner_ = nullptr;
    QWidget* screenView_ = nullptr;
    std::optional<Screen> routed_;
    Announcer* announcer_;
    RootRules::ErrorAnnouncer announcements_;
    std::unique_ptr<SheetPresenter> sheets_;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
