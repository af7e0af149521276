#pragma once

#include "Ambrel/UI/MyAppsPresenter.h"

#include <QWidget>

#include <functional>

namespace amb {

class AxButton;
class IconButton;

// One kept app in the My Apps grid: its icon, a "Running" chip while it runs, its name and version, the
// button that opens or shows it and the button of its "more" menu.
class AppCard : public QWidget {
public:
    AppCard(const MyAppsPresenter::CardValues& values, std::function<void()> open, std::function<void()> more,
            QWidget* parent = nullptr);

    const MyAppsPresenter::CardValues& values() const { return values_; }
    AxButton* openButton() const { return openButton_; }
    IconButton* moreButton() const { return moreButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MyAppsPresenter::CardValues values_;
    AxButton* openButton_;
    IconButton* moreButton_;
};

} // namespace amb
