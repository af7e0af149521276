#include "Ambrel/UI/Beta/BetaSheet.h"

#include "Ambrel/UI/Theme/AxMetric.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace amb {

BetaSheet::BetaSheet(QWidget* parent, int width, int padding, int spacing) : QDialog(parent)
{
    AxMetric::style(*this);
    setMinimumSize(0, 0);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
}

void BetaSheet::present(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

QSize BetaSheet::sizeHint() const
{
    // Word-wrapped text asks for a narrower width than the fixed one, and for more height at it.
    const int width = minimumWidth();
    return {width, hasHeightForWidth() ? heightForWidth(width) : QDialog::sizeHint().height()};
}

void BetaSheet::fitHeight()
{
    // The rows' own layouts still hold their old sizes until the column is activated.
    column_->activate();
    adjustSize();
}

void BetaSheet::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (defaultAction_)
            defaultAction_();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace amb
