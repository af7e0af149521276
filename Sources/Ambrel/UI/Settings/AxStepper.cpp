/*
 * A titled value row with decrease and increase buttons that never changes its own value on a
 * click. Each click asks SettingsPresenter::stepper for the neighbouring value and hands it to
 * `changed`. The new value shows only once the owner calls setValue. refresh recomputes the
 * buttons' enabled state, the label and the accessible description from value_, range_ and step_
 * after every change.
 */
#include "Ambrel/UI/Settings/AxStepper.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/Symbol.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace amb {

// The value label starts empty; refresh fills it at the end of the constructor.
AxStepper::AxStepper(const QString& title, std::int64_t value, SettingsPresenter::Range range, std::int64_t step,
                     Format format, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), step_(step), format_(std::move(format)),
      decrease_(new StepButton("minus", QString::fromStdString(L("Decrease {}", title.toStdString())), this)),
      increase_(new StepButton("plus", QString::fromStdString(L("Increase {}", title.toStdString())), this)),
      valueLabel_(themeLabel({}, AxFont::system(14, QFont::Black), Ax::text(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(themeLabel(title, AxFont::system(14, QFont::Bold), Ax::text(), this));
    row->addStretch(1);
    row->addWidget(decrease_);
    valueLabel_->setMinimumWidth(64);
    valueLabel_->setAlignment(Qt::AlignCenter);
    row->addWidget(valueLabel_);
    row->addWidget(increase_);
    setAccessibleName(title);
    // Without a `changed` handler the buttons do nothing, and value_ is never changed here.
    QObject::connect(decrease_, &QAbstractButton::clicked, this, [this] {
        if (changed)
            changed(SettingsPresenter::stepper(value_, range_, step_).decreased);
    });
    QObject::connect(increase_, &QAbstractButton::clicked, this, [this] {
        if (changed)
            changed(SettingsPresenter::stepper(value_, range_, step_).increased);
    });
    // Sets the first enabled states and text from the initial value and range.
    refresh();
}

void AxStepper::setValue(std::int64_t value)
{
    value_ = value;
    refresh();
}

void AxStepper::setRange(SettingsPresenter::Range range)
{
    range_ = range;
    refresh();
}

// Returns the text format_ produced for the current value.
QString AxStepper::valueText() const { return valueLabel_->text(); }

void AxStepper::refresh()
{
    const auto state = SettingsPresenter::stepper(value_, range_, step_);
    decrease_->setEnabled(state.canDecrease);
    increase_->setEnabled(state.canIncrease);
    // format_ must hold a callable, since every refresh calls it.
    valueLabel_->setText(format_(value_));
    // Screen readers hear the same text the label shows.
    setAccessibleDescription(valueLabel_->text());
}

StepButton::StepButton(QString symbol, const QString& accessibleLabel, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol))
{
    // A fixed 30×30 size matches sizeHint.
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleLabel);
}

void StepButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Disabled buttons draw at 40% opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF frame(rect());
    Shapes::insideBorder(painter, frame, 9, 2, Ax::controlLine());
    // A 12×12 glyph centred in the 30×30 frame spans 9 to 21 on each axis.
    QRectF glyph(0, 0, 12, 12);
    glyph.moveCenter(frame.center());
    Symbol::paint(painter, symbol_, glyph, Ax::text());
}

} // namespace amb
