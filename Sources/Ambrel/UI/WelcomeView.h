#pragma once

#include "Ambrel/UI/WelcomeLayout.h"

#include <QWidget>

#include <vector>

class QAbstractButton;

namespace amb {

class AppModel;
class Navigation;

// The first run's screen: what Ambrel does, the personal-use terms to tick, and the way on, to the virtual
// Mac's set-up or straight to finding apps. Fills the window in place of the sidebar.
class WelcomeView : public QWidget {
public:
    WelcomeView(AppModel& model, Navigation& nav, QWidget* parent = nullptr);

    bool agreed() const { return agreed_; }
    WelcomeLayout::Column column() const { return column_; }
    QAbstractButton* termsCard() const { return terms_; }
    QAbstractButton* getStartedButton() const { return getStarted_; }
    QAbstractButton* justScanButton() const { return justScan_; }

    void getStarted();
    void justScan();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeColumn(WelcomeLayout::Column column);
    void showColumn(WelcomeLayout::Column column);
    void place();
    void setAgreed(bool agreed);
    void accept();

    AppModel& model_;
    Navigation& nav_;
    bool agreed_ = false;
    WelcomeLayout::Column column_;
    // The heights of the three unscrolled columns at their width, measured once.
    std::vector<int> heights_;
    QWidget* hero_;
    QWidget* shown_ = nullptr;
    QAbstractButton* terms_ = nullptr;
    QAbstractButton* getStarted_ = nullptr;
    QAbstractButton* justScan_ = nullptr;
};

} // namespace amb
