/*
 * Lays out one AxSegmentedOption per option in a fixed-size row on a rounded dark track, and keeps
 * which value is chosen. A click marks its button chosen through setSelection and then tells the
 * owner through the selected callback.
 */
#include "Ambrel/UI/Theme/AxSegmented.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxSegmentedOption.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>

namespace amb {

AxSegmented::AxSegmented(const std::vector<Option>& options, QVariant selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // SetFixedSize holds the widget to the layout's size hint, so the options never stretch.
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (const Option& option : options) {
        auto* button = new AxSegmentedOption(option.label, this);
        row->addWidget(button);
        entries_.push_back({option.value, button});
        // Each button captures its own copy of the value. selected is checked at click time, so
        // the owner may set it after construction.
        connect(button, &QAbstractButton::clicked, this, [this, value = option.value] {
            setSelection(value);
            if (selected)
                selected(value);
        });
    }
    // Marks the initial selection now that all buttons exist. A value matching no option leaves
    // none chosen; a value shared by several options marks each of them.
    setSelection(selection_);
}

void AxSegmented::setSelection(QVariant selection)
{
    selection_ = std::move(selection);
    for (const Entry& entry : entries_)
        entry.button->setChosen(entry.value == selection_);
}

void AxSegmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Shapes::fillRounded(painter, QRectF(rect()), 12, Ax::deep());
}

} // namespace amb
