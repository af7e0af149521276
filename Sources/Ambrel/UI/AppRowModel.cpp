/*
 * Flattens the application model's shown groups into one list of header and app items. It records
 * the row of each header and the row that holds each app path. rebuild() resets everything and
 * takes a snapshot of the ticked paths. selectionChanged() diffs the current ticks against that
 * snapshot and signals only the rows that flipped; paths with no row since the last rebuild are
 * skipped.
 */
#include "Ambrel/UI/AppRowModel.h"

#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/FindAppsPresenter.h"

#include <algorithm>

namespace amb {

AppRowModel::AppRowModel(const AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

int AppRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

const AppRow* AppRowModel::app(int row) const
{
    return row >= 0 && row < rowCount() ? std::get_if<AppRow>(&items_[std::size_t(row)]) : nullptr;
}

const GroupHeader::Fields* AppRowModel::header(int row) const
{
    return row >= 0 && row < rowCount() ? std::get_if<GroupHeader::Fields>(&items_[std::size_t(row)]) : nullptr;
}

// headers_ is ascending, so upper_bound finds the first header after row. With headers at {0, 5},
// row 3 gives 0 and row 5 gives 5. headerBelow(3) gives 5 and headerBelow(5) gives -1.
int AppRowModel::headerAbove(int row) const
{
    const auto after = std::upper_bound(headers_.begin(), headers_.end(), row);
    return after == headers_.begin() ? -1 : *(after - 1);
}

int AppRowModel::headerBelow(int row) const
{
    const auto after = std::upper_bound(headers_.begin(), headers_.end(), row);
    return after == headers_.end() ? -1 : *after;
}

int AppRowModel::rowOf(const std::string& path) const
{
    const auto found = rows_.find(path);
    return found == rows_.end() ? -1 : found->second;
}

QVariant AppRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (const auto* fields = header(index.row())) {
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole)
            return GroupHeader::label(*fields);
        return {};
    }
    const AppRow* row = app(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(row->app.name);
    case Qt::AccessibleTextRole:
        return QString::fromStdString(FindAppsPresenter::rowLabel(row->app, row->chip));
    case Qt::AccessibleDescriptionRole:
        // An empty string here, while ToolTipRole gives an invalid QVariant.
        return QString::fromStdString(row->chip.tooltip.value_or(""));
    case Qt::ToolTipRole:
        return row->chip.tooltip ? QVariant(QString::fromStdString(*row->chip.tooltip)) : QVariant();
    case Qt::CheckStateRole:
        return row->selected ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

Qt::ItemFlags AppRowModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const AppRow* row = app(index.row());
    // Header rows are enabled but not selectable; untickable app rows get no flags at all.
    if (!row)
        return Qt::ItemIsEnabled;
    return row->enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void AppRowModel::rebuild()
{
    beginResetModel();
    items_.clear();
    headers_.clear();
    rows_.clear();
    selected_ = model_.selected.get();
    // Groups without apps are skipped, so every header has an app after it. Headers are pushed in
    // row order, which keeps headers_ ascending.
    for (const CompatGroup group : FindAppsPresenter::shownGroups(model_.showAllApps.get())) {
        const auto apps = model_.apps(group);
        if (apps.empty())
            continue;
        headers_.push_back(int(items_.size()));
        items_.emplace_back(GroupHeader::Fields {group, apps.size(), group == CompatGroup::needsAmbrel});
        for (const auto& app : apps) {
            // Recorded before the push, so the value is the index the app lands at. A path seen
            // twice keeps its last row.
            rows_[app.path] = int(items_.size());
            items_.emplace_back(AppRow {app, selected_.contains(app.path), AppRow::tickable(app),
                                        CompatChip::make(model_.verdict(app), model_.isKept(app))});
        }
    }
    endResetModel();
}

void AppRowModel::selectionChanged()
{
    const std::set<std::string>& now = model_.selected.get();
    std::vector<std::string> flipped;
    // Both sets are sorted, so the symmetric difference is every path ticked or unticked since the
    // snapshot: {a, b} followed by {b, c} flips a and c.
    std::set_symmetric_difference(selected_.begin(), selected_.end(), now.begin(), now.end(),
                                  std::back_inserter(flipped));
    selected_ = now;
    for (const auto& path : flipped) {
        const int row = rowOf(path);
        // Paths with no row in the list are skipped, but the snapshot has already moved on.
        if (row < 0)
            continue;
        std::get<AppRow>(items_[std::size_t(row)]).selected = now.contains(path);
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {Qt::CheckStateRole});
    }
}

} // namespace amb
