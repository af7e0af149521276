#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "Ambrel/UI/AppRow.h"
#include "Ambrel/UI/GroupHeader.h"

#include <QAbstractListModel>

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace amb {

class AppModel;

// The Find Apps list as one flat list: each shown group's header followed by its apps. Rows are values worked
// out from the application model when the list is rebuilt; a tick changes only the rows it concerns.
class AppRowModel : public QAbstractListModel {
public:
    using Item = std::variant<GroupHeader::Fields, AppRow>;

    explicit AppRowModel(const AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Item& item(int row) const { return items_.at(std::size_t(row)); }
    const AppRow* app(int row) const;
    const GroupHeader::Fields* header(int row) const;
    // The row of the header above `row` (itself for a header); -1 when there is none.
    int headerAbove(int row) const;
    int headerBelow(int row) const;
    int rowOf(const std::string& path) const;

    // The scan, the groups, the filter or the kept apps changed.
    void rebuild();
    // The ticked paths changed.
    void selectionChanged();

private:
    const AppModel& model_;
    std::vector<Item> items_;
    std::vector<int> headers_;
    std::map<std::string, int> rows_;
    std::set<std::string> selected_;
};

} // namespace amb
