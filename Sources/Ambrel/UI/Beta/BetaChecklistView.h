#pragma once

#include "Ambrel/App/Published.h"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace amb {

class AppModel;
class BetaModel;

// The beta screen: the set-up steps once and the per-app steps for the app picked, each with what Ambrel
// recorded or what the tester answered, the progress, the diagnostics state and the app's verdict. It keeps
// only the picked app; everything else is read afresh whenever either model publishes a change.
class BetaChecklistView : public QWidget {
public:
    BetaChecklistView(AppModel& model, BetaModel& beta, QWidget* parent = nullptr);

private:
    // Coalesced and run from the event loop, so a button is never destroyed inside its own click.
    void scheduleRebuild();
    void rebuild();
    QWidget* header();
    QWidget* progressRow();
    QWidget* setupCard();
    QWidget* appsCard();
    QWidget* row(std::string_view id, const std::optional<std::string>& app);
    QWidget* answerButtons(std::string_view id, const std::optional<std::string>& app, bool notNeeded);

    AppModel& model_;
    BetaModel& beta_;
    std::optional<std::string> selectedApp_;
    bool rebuildPending_ = false;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* stack_;
    std::vector<Subscription> observed_;
};

} // namespace amb
