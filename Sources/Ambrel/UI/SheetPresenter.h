#pragma once

#include "Ambrel/App/Published.h"
#include "Ambrel/App/ReportPreset.h"
#include "Ambrel/App/RootRules.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace amb {

class AppModel;
class BetaModel;
class Navigation;

// Builds the window's sheets; a missing builder leaves that sheet out.
struct SheetFactories {
    std::function<QDialog*(AppModel& model, QWidget* parent)> dockOffer;
    std::function<QDialog*(BetaModel& beta, ReportPreset preset, QWidget* parent)> report;
    std::function<QDialog*(BetaModel& beta, QWidget* parent)> betaOnboarding;
};

// Shows the main window's sheets, window-modal and one at a time: the Dock offer first, then the problem
// report, then the beta notice. Each is up exactly while the model asks for it; closing one by any means
// (Escape, the window manager) answers the model as a closed sheet does.
class SheetPresenter {
public:
    SheetPresenter(QWidget& window, AppModel& model, Navigation& nav, bool isPreview, SheetFactories factories);
    ~SheetPresenter();
    SheetPresenter(const SheetPresenter&) = delete;
    SheetPresenter& operator=(const SheetPresenter&) = delete;

    // The sheet on show and its dialog.
    std::optional<RootRules::Sheet> shown() const { return shown_; }
    QDialog* dialog() const { return dialog_; }
    // Looks at the model again (also after anything the beta model decides by itself).
    void update();

private:
    bool betaNoticeDue() const;
    void open(RootRules::Sheet sheet);
    void dismissQuietly();
    void closedByUser(RootRules::Sheet sheet);

    QWidget& window_;
    AppModel& model_;
    Navigation& nav_;
    const bool isPreview_;
    const SheetFactories factories_;
    std::optional<RootRules::Sheet> shown_;
    std::optional<std::string> shownPreset_;
    QPointer<QDialog> dialog_;
    bool updating_ = false;
    // Ends the presenter's queued looks with it.
    QObject context_;
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
