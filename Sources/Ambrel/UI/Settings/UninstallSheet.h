#pragma once

#include "Ambrel/App/UninstallPlan.h"

#include <QDialog>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace amb {

class AppModel;

// Confirms the full removal: measures what would go (off the main thread), lists it with sizes, and on
// Remove hands the plan to the model, which removes it and quits. There is no way back once removing.
class UninstallSheet : public QDialog {
public:
    enum class State { measuring, confirming, removing };

    UninstallSheet(AppModel& model, QWidget* parent);

    State state() const;
    const std::optional<UninstallPlan>& plan() const { return plan_; }
    // The Remove button's action: nothing without a plan or in a read-only run.
    void remove();

    QAbstractButton* cancelButton() const { return cancel_; }
    QAbstractButton* removeButton() const { return remove_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* vmLine() const { return vmLine_; }
    QLabel* totalLine() const { return total_; }
    // The list's rows, in plan order, and the area that scrolls them.
    QWidget* list() const { return list_; }
    QScrollArea* listArea() const { return scroll_; }

    // Escape closes the sheet, except while removing.
    void reject() override;

private:
    void measure();
    void planned(UninstallPlan plan);
    void refresh();

    AppModel& model_;
    std::optional<UninstallPlan> plan_;
    bool working_ = false;
    QWidget* measuring_;
    QWidget* confirming_;
    QLabel* explanation_ = nullptr;
    QLabel* vmLine_;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_;
    QLabel* total_;
    QAbstractButton* cancel_;
    QAbstractButton* remove_;
};

} // namespace amb
