/*
 * Draws each Find Apps row straight from its AppRowModel. Header rows go through GroupHeader, app
 * rows through AppRow with the hover state, and rows of any other model are not drawn. Row heights
 * use the same header test and take the view's full width.
 */
#include "Ambrel/UI/AppListDelegate.h"

#include "Ambrel/UI/AppRowModel.h"

#include <QPainter>

namespace amb {

void AppListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = dynamic_cast<const AppRowModel*>(index.model());
    if (!model)
        return;
    if (const auto* header = model->header(index.row())) {
        GroupHeader::paint(*painter, option.rect, *header);
        return;
    }
    if (const AppRow* row = model->app(index.row()))
        row->paint(*painter, option.rect, (option.state & QStyle::State_MouseOver));
}

QSize AppListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = dynamic_cast<const AppRowModel*>(index.model());
    const bool header = model && model->header(index.row());
    return {option.rect.width(), header ? GroupHeader::height() : AppRow::height};
}

} // namespace amb
