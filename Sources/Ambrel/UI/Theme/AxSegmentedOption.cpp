/*
 * One option button of AxSegmented, plus the accessibility layer for both classes. On the first
 * construction it installs a factory: options get a button interface that reports selectable and
 * selected state and offers a press action, and the segmented control gets a grouping interface.
 * setChosen repaints and raises an accessibility state-change event only when the chosen state
 * flips.
 */
#include "Ambrel/UI/Theme/AxSegmentedOption.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/AxSegmented.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>

namespace amb {
namespace {

QFont optionFont()
{
    return AxFont::system(13, QFont::ExtraBold);
}

class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(AxSegmentedOption* option) : QAccessibleWidget(option, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        // The name falls back to the visible label unless an accessible name has been set.
        if (kind == QAccessible::Name && option()->accessibleName().isEmpty())
            return option()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // The selected flag mirrors chosen(), so assistive tools read the current choice here
        // after setChosen's event prompts them.
        state.selected = option()->chosen();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        // The press goes through click(), so clicked fires and AxSegmented selects the value just
        // as for a mouse click. A disabled option ignores it.
        if (action == pressAction() && option()->isEnabled())
            option()->click();
    }

private:
    // The static_cast holds because the factory makes this interface only for AxSegmentedOption
    // objects.
    AxSegmentedOption* option() const { return static_cast<AxSegmentedOption*>(widget()); }
};

// Qt owns what a factory returns. The classes carry no meta-object of their own, so they are told apart by type.
QAccessibleInterface* segmentedAccessible(const QString&, QObject* object)
{
    // Options are tried before the segmented control. Any other object gets nullptr, which leaves
    // it to Qt's other factories.
    if (auto* option = dynamic_cast<AxSegmentedOption*>(object))
        return new OptionAccessible(option);
    if (auto* segmented = dynamic_cast<AxSegmented*>(object))
        return new QAccessibleWidget(segmented, QAccessible::Grouping);
    return nullptr;
}

} // namespace

AxSegmentedOption::AxSegmentedOption(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    // The static's initializer uses the comma operator to install the factory once per process, on
    // the first option's construction. Before any option exists, AxSegmented gets Qt's default
    // interface.
    static const bool installed = (QAccessible::installFactory(&segmentedAccessible), true);
    (void)installed;
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AxSegmentedOption::setChosen(bool chosen)
{
    // setSelection calls this for every button, so the early return limits repaints and events to
    // the buttons whose state actually changes.
    if (chosen == chosen_)
        return;
    chosen_ = chosen;
    update();
    QAccessible::State changed;
    // The event reports only the selected flag as changed.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize AxSegmentedOption::sizeHint() const
{
    const QFontMetrics font(optionFont());
    // 14 px on each side and 8 px above and below the 13 px ExtraBold label.
    return {font.horizontalAdvance(text()) + 28, font.height() + 16};
}

void AxSegmentedOption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (chosen_)
        Shapes::fillRounded(painter, QRectF(rect()), 10, Ax::elevated());
    painter.setFont(optionFont());
    painter.setPen(chosen_ ? Ax::text() : Ax::text2());
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace amb
