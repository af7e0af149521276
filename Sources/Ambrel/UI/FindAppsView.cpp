/*
 * Builds the Find Apps screen and keeps it in step with AppModel. The constructor lays out a
 * header, a holder for the empty state and the full view (three stat cards, a filter row, the app
 * table and a bottom bar), then subscribes to the model's published values so that each change
 * re-runs the matching refresh methods. refreshHeader uses FindAppsPresenter to choose between the
 * empty state and the full view. refreshCounts and refreshTable fill the stats, the filter and the
 * list from the scan summary and AppRowModel, while refreshBottomBar and refreshPinned follow the
 * selection, the busy state and the scroll position. A click on a row arrives as a list selection
 * that is cleared at once and turned into a toggle of the model's selected set, so the model holds
 * which apps are ticked.
 */
#include "Ambrel/UI/FindAppsView.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/AppListDelegate.h"
#include "Ambrel/UI/AppRowModel.h"
#include "Ambrel/UI/FindAppsPresenter.h"
#include "Ambrel/UI/GroupHeader.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/AxSegmented.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/EmptyState.h"
#include "Ambrel/UI/Theme/ScreenTitle.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Spinner.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace amb {
namespace {

// Shorthand for turning the localized std::string texts into QStrings.
QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// The app table's card: filled, with its border inside the rounded edge.
class TableCard final : public QWidget {
public:
    explicit TableCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Radius 18 matches the stat cards; the 2 px border is drawn inside the rect, which is why
        // makeTable insets the card's content by 2 px at the sides.
        Shapes::fillRounded(painter, QRectF(rect()), 18, Ax::card());
        Shapes::insideBorder(painter, QRectF(rect()), 18, 2, Ax::cardLine());
    }
};

// A one-pixel rule in the card's border colour, used between the column header and the rows.
class Line final : public QWidget {
public:
    explicit Line(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Ax::cardLine()); }
};

} // namespace

// Order matters here: makeTable and makeBottomBar parent their widgets to full_, so full_ must
// exist first, and the subscriptions come last because their callbacks touch the widgets built
// above.
FindAppsView::FindAppsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    outer_ = new QVBoxLayout(this);
    outer_->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new ScreenTitle(qt(L("Apps that stop working in macOS 28")),
                                      qt(L("Intel-only apps on this computer. Pick the ones you want Ambrel to keep.")),
                                      this),
                      1, Qt::AlignBottom);
    scanAgain_ = new AxButton(AxButton::Style::secondary, qt(L("Scan again")), AxButtonSize::small, false, this);
    // The results come back through the model.scan subscription, not through this click.
    connect(scanAgain_, &QAbstractButton::clicked, this, [this] { model_.runScan(); });
    header->addWidget(scanAgain_, 0, Qt::AlignBottom);
    outer_->addLayout(header);

    // Holds the EmptyState widget that refreshEmptyState replaces; refreshHeader shows either this
    // holder or full_, never both.
    emptyHolder_ = new QWidget(this);
    new QVBoxLayout(emptyHolder_);
    emptyHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    outer_->addWidget(emptyHolder_, 1);

    full_ = new QWidget(this);
    auto* full = new QVBoxLayout(full_);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(18);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(14);
    // The index fixes the meaning for refreshCounts: 0 is every app scanned, 1 the highlighted
    // Intel-only count, 2 the native apps.
    for (int card = 0; card < 3; ++card) {
        const bool highlighted = card == 1;
        auto* content = new QWidget;
        auto* texts = new QVBoxLayout(content);
        texts->setContentsMargins(18, 14, 18, 14);
        texts->setSpacing(6);
        // The value and label start empty and are filled by refreshCounts once a scan summary
        // exists.
        QLabel* value = themeLabel({}, AxFont::display(32), highlighted ? Ax::vulcanico() : Ax::text());
        QLabel* label = themeLabel({}, AxFont::system(13, QFont::Bold), highlighted ? Ax::textSoft() : Ax::text2());
        texts->addWidget(value);
        texts->addWidget(label);
        statValues_.push_back(value);
        statLabels_.push_back(label);
        stats->addWidget(new Card({.highlighted = highlighted, .dashed = false, .radius = 18, .padding = 0}, content,
                                  full_),
                         1);
    }
    full->addLayout(stats);
    // The row starts with a stretch and the simulation note; refreshCounts inserts the segmented
    // filter at index 0, to the left of the stretch.
    filterRow_ = new QHBoxLayout;
    filterRow_->setSpacing(14);
    filterRow_->addStretch();
    // Its visibility is set by the isSimulation subscription.
    simulationNote_ = themeLabel(qt(L("Simulation: any app can be kept to try the flow.")),
                                 AxFont::system(12, QFont::Bold), Ax::text3(), full_);
    filterRow_->addWidget(simulationNote_);
    full->addLayout(filterRow_);
    full->addWidget(makeTable(), 1);
    full->addWidget(makeBottomBar());
    outer_->addWidget(full_, 1);

    // A new scan can switch between the empty and full views and changes both the counts and the
    // rows, so all three refreshes run.
    subscriptions_.push_back(model.scan.observe([this](const auto&) {
        refreshHeader();
        refreshCounts();
        refreshTable();
    }));
    subscriptions_.push_back(model.groups.observe([this](const auto&) {
        refreshCounts();
        refreshTable();
    }));
    subscriptions_.push_back(model.showAllApps.observe([this](bool) { refreshTable(); }));
    subscriptions_.push_back(model.state.observe([this](const auto&) { refreshTable(); }));
    // A selection change repaints the rows and the bottom bar without rebuilding the table.
    subscriptions_.push_back(model.selected.observe([this](const auto&) {
        rows_->selectionChanged();
        refreshBottomBar();
    }));
    subscriptions_.push_back(model.busy.observe([this](const auto&) {
        refreshHeader();
        refreshBottomBar();
    }));
    subscriptions_.push_back(model.isSimulation.observe([this](bool simulation) {
        simulationNote_->setVisible(simulation);
    }));
}

// The subscriptions are dropped first in teardown, ahead of the child widgets that the QWidget
// base destructor deletes.
FindAppsView::~FindAppsView()
{
    subscriptions_.clear();
}

QWidget* FindAppsView::makeTable()
{
    // The card stacks the column header, a rule, and a body that switches between a message and
    // the list.
    tableCard_ = new TableCard(full_);
    auto* card = new QVBoxLayout(tableCard_);
    card->setContentsMargins(2, 0, 2, 8);
    card->setSpacing(0);

    auto* columns = new QWidget(tableCard_);
    auto* header = new QHBoxLayout(columns);
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(12);
    // The 32 px gap lines the App column up with the rows; the other two columns are fixed to
    // AppRow's widths.
    header->addSpacing(32);
    header->addWidget(new SectionLabel(qt(L("App")), columns), 1);
    auto* arch = new SectionLabel(qt(L("Architecture")), columns);
    arch->setFixedWidth(AppRow::archWidth);
    header->addWidget(arch);
    auto* chip = new SectionLabel(qt(L("In Ambrel")), columns);
    chip->setFixedWidth(AppRow::chipWidth);
    header->addWidget(chip);
    card->addWidget(columns);
    card->addWidget(new Line(tableCard_));

    // refreshTable picks which page shows: tableMessage_ when there are no rows, otherwise list_.
    tableBody_ = new QStackedWidget(tableCard_);
    tableMessage_ = themeLabel({}, AxFont::system(14, QFont::Normal), Ax::text2(), tableBody_);
    tableMessage_->setAlignment(Qt::AlignCenter);
    tableMessage_->setWordWrap(true);
    tableBody_->addWidget(tableMessage_);

    list_ = new QListView(tableBody_);
    rows_ = new AppRowModel(model_, list_);
    list_->setModel(rows_);
    list_->setItemDelegate(new AppListDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // A row's selection is only the way in: a click, or assistive technology's toggle, selects the row, which
    // ticks or unticks the app and lets the selection go again.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    // The list never takes keyboard focus; ticking goes through the selection handler below.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    // The card shows through below the last row.
    QPalette clear = list_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(clear);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Rows from both the selected and the deselected ranges go into a set, so a row that appears
    // in both is toggled once. For example, clicking row 3 gives on = {3}; the selection is then
    // cleared, so the next click on row 3 selects it again and toggles it back.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) {
                std::set<int> rows;
                for (const QModelIndex& index : on.indexes() + off.indexes())
                    rows.insert(index.row());
                {
                    // The blocker keeps clearSelection from re-entering this handler, which would
                    // toggle the same rows a second time.
                    const QSignalBlocker quiet(list_->selectionModel());
                    list_->selectionModel()->clearSelection();
                }
                for (const int row : rows)
                    toggle(row);
            });
    // As a child of the viewport it floats over the rows; its Select all always ticks the
    // needsAmbrel group, and refreshPinned supplies its fields.
    pinned_ = new GroupHeader({}, [this] { model_.selectAll(CompatGroup::needsAmbrel); }, list_->viewport());
    pinned_->hide();
    // Every scroll step re-checks which group is at the top and where the next header is.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refreshPinned(); });
    // The list lays its rows out once the event loop runs.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] { QTimer::singleShot(0, this, [this] { refreshPinned(); }); });
    tableBody_->addWidget(list_);
    card->addWidget(tableBody_, 1);
    return tableCard_;
}

// A spinner and the selection text on the left, and the Keep button on the right, which hands the
// ticked apps to model_.migrateSelected.
QWidget* FindAppsView::makeBottomBar()
{
    auto* bar = new QWidget(full_);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 14, 0, 18);
    row->setSpacing(16);
    spinner_ = new Spinner(12, bar);
    row->addWidget(spinner_);
    selection_ = new QLabel(bar);
    selection_->setFont(AxFont::system(14, QFont::Normal));
    setLabelColour(*selection_, Ax::textSoft());
    row->addWidget(selection_);
    row->addStretch();
    // The button's title starts empty; refreshBottomBar sets it.
    keep_ = new AxButton(AxButton::Style::primary, {}, AxButtonSize::regular, false, bar);
    connect(keep_, &QAbstractButton::clicked, this, [this] { model_.migrateSelected(); });
    row->addWidget(keep_);
    return bar;
}

void FindAppsView::refreshHeader()
{
    // The presenter gets only whether a scan exists and the busy state, and returns which parts
    // show and the bottom padding.
    const auto shown = FindAppsPresenter::header(model_.scan.get().has_value(), model_.busy.get());
    scanAgain_->setVisible(shown.scanAgain);
    scanAgain_->setEnabled(shown.scanAgainEnabled);
    // Only the bottom margin varies with the presenter; the other sides stay fixed.
    outer_->setContentsMargins(32, 26, 32, shown.bottomPadding);
    full_->setVisible(!shown.empty);
    emptyHolder_->setVisible(shown.empty);
    // The empty state is rebuilt each time, so its spinner or Scan button matches the current busy
    // state.
    if (shown.empty)
        refreshEmptyState();
}

void FindAppsView::refreshEmptyState()
{
    // deleteLater rather than delete, since this can run from inside a click on the old state's
    // own Scan button.
    if (emptyState_) {
        emptyState_->hide();
        emptyState_->deleteLater();
    }
    // It asks again as if there were no scan, to get the empty-state title and whether it is busy.
    const auto shown = FindAppsPresenter::header(false, model_.busy.get());
    QWidget* action = nullptr;
    if (shown.emptyBusy) {
        action = new QWidget;
        auto* row = new QHBoxLayout(action);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new Spinner(12, action));
        // This dereferences the busy message and relies on emptyBusy being set only while such a
        // message is present.
        row->addWidget(themeLabel(qt(*model_.busy.get()), AxFont::system(14, QFont::Bold), Ax::textSoft(), action));
    } else {
        auto* scan = new AxButton(AxButton::Style::primary, qt(L("Scan this computer")), AxButtonSize::regular, false);
        connect(scan, &QAbstractButton::clicked, this, [this] { model_.runScan(); });
        // The window's default button.
        auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), scan);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, scan, &QAbstractButton::click);
        action = scan;
    }
    emptyState_ = new EmptyState(qt(shown.emptyTitle),
                                 qt(L("Ambrel looks through your Applications folders for apps that only run on Intel. "
                                      "They stop working when Apple removes Rosetta in macOS 28.")),
                                 action, emptyHolder_);
    // The holder's layout holds only the current state, because the previous one was hidden above
    // and is deleted later.
    emptyHolder_->layout()->addWidget(emptyState_);
}

// Without a scan summary the stat texts and the filter keep whatever they showed last.
void FindAppsView::refreshCounts()
{
    const auto summary = model_.scanSummary();
    if (!summary)
        return;
    statValues_[0]->setText(QString::number(summary->total));
    statLabels_[0]->setText(qt(FindAppsPresenter::scannedLabel(summary->seconds)));
    statValues_[1]->setText(QString::number(summary->needsAmbrel));
    statLabels_[1]->setText(qt(L("Intel-only — need Ambrel")));
    statValues_[2]->setText(QString::number(summary->native));
    statLabels_[2]->setText(qt(L("already fine on Apple silicon")));

    // The filter is rebuilt because its option labels carry the counts; deleting the widget also
    // takes it out of filterRow_, and on the first call filter_ is null, which delete ignores.
    delete filter_;
    // The false option is labelled with the Intel-only count and the true (show all) option with
    // the total.
    filter_ = new AxSegmented({{false, qt(FindAppsPresenter::filterLabel(false, summary->intelOnly))},
                               {true, qt(FindAppsPresenter::filterLabel(true, summary->total))}},
                              model_.showAllApps.get(), full_);
    // Picking an option writes showAllApps, whose subscription then rebuilds the table and sets
    // the filter's selection to match.
    filter_->selected = [this](const QVariant& value) { model_.showAllApps.set(value.toBool()); };
    filterRow_->insertWidget(0, filter_);
}

// filter_ is null until the first scan summary, hence the check.
void FindAppsView::refreshTable()
{
    const bool all = model_.showAllApps.get();
    if (filter_)
        filter_->setSelection(all);
    rows_->rebuild();
    tableCard_->setAccessibleName(qt(FindAppsPresenter::tableLabel(all)));
    tableMessage_->setText(qt(FindAppsPresenter::emptyMessage(all)));
    // The cast gives the conditional a common pointer type.
    tableBody_->setCurrentWidget(rows_->rowCount() == 0 ? static_cast<QWidget*>(tableMessage_) : list_);
}

void FindAppsView::refreshBottomBar()
{
    // The presenter turns the selection size, the busy state and readOnly into the spinner flag,
    // the texts and whether Keep is enabled.
    const auto bar = FindAppsPresenter::bottomBar(model_.selected->size(), model_.busy.get(), model_.readOnly);
    spinner_->setVisible(bar.spinner);
    // While busy the text is shown plain and bold; otherwise it is read as Markdown.
    if (bar.spinner) {
        selection_->setTextFormat(Qt::PlainText);
        selection_->setFont(AxFont::system(14, QFont::Bold));
    } else {
        selection_->setTextFormat(Qt::MarkdownText);
        selection_->setFont(AxFont::system(14, QFont::Normal));
    }
    selection_->setText(qt(bar.text));
    keep_->setText(qt(bar.keepTitle));
    keep_->setEnabled(bar.keepEnabled);
    // A new title changes the button's size hint, so the layout is told to recompute it.
    keep_->updateGeometry();
}

// Keeps a copy of the header of the group at the top of the list pinned over the viewport. The
// point (1, 0) lies just inside the top edge, and the header for the row there is looked up; with
// no row, headerRow is -1 and the pinned header hides if no fields come back for it.
void FindAppsView::refreshPinned()
{
    const QModelIndex top = list_->indexAt(QPoint(1, 0));
    const int headerRow = top.isValid() ? rows_->headerAbove(top.row()) : -1;
    const auto* fields = rows_->header(headerRow);
    if (!fields) {
        pinned_->hide();
        return;
    }
    pinned_->setFields(*fields);
    int y = 0;
    // The next group's header pushes the pinned one up as it arrives.
    if (const int next = rows_->headerBelow(top.row()); next >= 0)
        y = std::min(0, list_->visualRect(rows_->index(next)).top() - GroupHeader::height());
    pinned_->setGeometry(0, y, list_->viewport()->width(), GroupHeader::height());
    pinned_->show();
    // Raised so that the rows painted in the viewport do not cover it.
    pinned_->raise();
}

void FindAppsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Deferred until the layout has settled, so the viewport width used for the pinned header is
    // the new one.
    QTimer::singleShot(0, this, [this] { refreshPinned(); });
}

// Rows without an app, such as group headers, and disabled rows are ignored.
void FindAppsView::toggle(int row)
{
    const AppRow* app = rows_->app(row);
    if (!app || !app->enabled)
        return;
    const std::string path = app->app.path;
    model_.selected.modify([&](std::set<std::string>& ticked) {
        // erase returns 0 when the path was not ticked, in which case it is inserted; both cases
        // happen in a single modify of the model's set.
        if (!ticked.erase(path))
            ticked.insert(path);
    });
}

} // namespace amb
