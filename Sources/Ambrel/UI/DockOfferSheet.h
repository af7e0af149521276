#pragma once

#include "Ambrel/App/Published.h"

#include <QDialog>

#include <vector>

namespace amb {

class AppModel;

// Asks once, after apps were kept, whether their launchers go to the desktop's favourites: shows the first six
// newly kept apps and stores the answer. Escape is "Not Now", Return the add button; a close by any other means
// drops the offer and stores nothing, so the next keep asks again.
class DockOfferSheet : public QDialog {
public:
    static constexpr std::size_t shownApps = 6;

    DockOfferSheet(AppModel& model, QWidget* parent);

    void notNow();
    void addAll();
    // The app cells on show.
    int cellCount() const { return cells_; }

    void reject() override { notNow(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Takes the one answer the sheet gives: false when it was given already. Empties the offer.
    bool claim();
    // Closes without an answer.
    void dismiss();

    AppModel& model_;
    int cells_ = 0;
    bool finished_ = false;
    Subscription offer_;
};

} // namespace amb
