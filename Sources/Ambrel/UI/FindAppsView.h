/*
 * Declares the Find Apps screen widget. It holds AppModel by reference, so the model has to
 * outlive the view, and it keeps raw pointers to the child widgets it refreshes, which Qt
 * parenting owns. The accessors hand out the list, the row model, the Keep and Scan again buttons
 * and the pinned header to code that drives or inspects the screen.
 */
#pragma once

#include "Ambrel/App/Published.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace amb {

class AppModel;
class AppRowModel;
class AxButton;
class AxSegmented;
class GroupHeader;
class Spinner;

// Find Apps: scans this computer, shows what the scan found grouped by compatibility, lets the user tick apps
// and keeps the ticked ones. Everything it shows follows the application model.
class FindAppsView : public QWidget {
public:
    explicit FindAppsView(AppModel& model, QWidget* parent = nullptr);
    ~FindAppsView() override;

    QListView* list() const { return list_; }
    AppRowModel& rows() const { return *rows_; }
    AxButton* keepButton() const { return keep_; }
    AxButton* scanAgainButton() const { return scanAgain_; }
    GroupHeader* pinnedHeader() const { return pinned_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeTable();
    QWidget* makeBottomBar();
    void refreshHeader();
    void refreshEmptyState();
    void refreshCounts();
    void refreshTable();
    void refreshBottomBar();
    void refreshPinned();
    void toggle(int row);

    // Every refresh reads from this model and every action writes to it.
    AppModel& model_;
    QVBoxLayout* outer_;
    AxButton* scanAgain_;
    QWidget* emptyHolder_;
    // Null until the first empty state is built; replaced on each refreshEmptyState.
    QWidget* emptyState_ = nullptr;
    QWidget* full_;
    std::vector<QLabel*> statValues_;
    std::vector<QLabel*> statLabels_;
    QHBoxLayout* filterRow_ = nullptr;
    // Null until refreshCounts first sees a scan summary.
    AxSegmented* filter_ = nullptr;
    QLabel* simulationNote_ = nullptr;
    QStackedWidget* tableBody_ = nullptr;
    QLabel* tableMessage_ = nullptr;
    QWidget* tableCard_ = nullptr;
    QListView* list_ = nullptr;
    AppRowModel* rows_ = nullptr;
    GroupHeader* pinned_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* selection_ = nullptr;
    AxButton* keep_ = nullptr;
    // The model observations made in the constructor; the destructor clears them first.
    std::vector<Subscription> subscriptions_;
};

} // namespace amb
