#pragma once

#include "Ambrel/UI/WelcomeLayout.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;

namespace amb {

class AppModel;
class Navigation;
class WelcomeHero;

// The first run's screen: what Ambrel does, the personal-use terms to tick, and the way on, to the virtual
// Mac's set-up or straight to finding apps. Fills the window in place of the sidebar.
class WelcomeView : public QWidget {
public:
    WelcomeView(AppModel& model, Navigation& nav, QWidget* parent = nullptr);

    bool agreed() const { return agreed_; }
    WelcomeLayout::Column column() const { return column_; }
    // The shown column's controls; none before the view first has its size.
    QAbstractButton* termsCard() const { return terms_; }
    QAbstractButton* getStartedButton() const { return getStarted_; }
    QAbstractButton* justScanButton() const { return justScan_; }

    void getStarted();
    void justScan();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A built column and its controls, which the view's accessors name once it is shown.
    struct Built {
        std::unique_ptr<QWidget> widget;
        QAbstractButton* terms = nullptr;
        QAbstractButton* getStarted = nullptr;
        QAbstractButton* justScan = nullptr;
    };

    Built makeColumn(WelcomeLayout::Column column);
    int heightOf(const WelcomeLayout::Column& column);
    void showColumn(WelcomeLayout::Column column);
    void place();
    void setAgreed(bool agreed);
    void accept();

    AppModel& model_;
    Navigation& nav_;
    bool agreed_ = false;
    WelcomeLayout::Column column_;
    // The heights of the three unscrolled columns at their width, each measured once, when a size first asks.
    std::array<std::optional<int>, 3> heights_;
    // The last column a resize measured, kept for that resize to show: it is most often the one that fits.
    std::optional<std::pair<WelcomeLayout::Column, Built>> measured_;
    WelcomeHero* hero_;
    QWidget* shown_ = nullptr;
    QAbstractButton* terms_ = nullptr;
    QAbstractButton* getStarted_ = nullptr;
    QAbstractButton* justScan_ = nullptr;
};

} // namespace amb
