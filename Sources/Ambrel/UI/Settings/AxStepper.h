#pragma once

#include "Ambrel/UI/Settings/SettingsPresenter.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

namespace amb {

// A titled value with a decrease and an increase button. The owner keeps the value: `changed` reports the
// value a button asks for, and `setValue` shows the owner's current one.
class AxStepper : public QWidget {
public:
    using Format = std::function<QString(std::int64_t)>;

    AxStepper(const QString& title, std::int64_t value, SettingsPresenter::Range range, std::int64_t step, Format format,
              QWidget* parent = nullptr);

    std::function<void(std::int64_t value)> changed;

    std::int64_t value() const { return value_; }
    void setValue(std::int64_t value);
    void setRange(SettingsPresenter::Range range);
    QString valueText() const;
    QAbstractButton* decreaseButton() const { return decrease_; }
    QAbstractButton* increaseButton() const { return increase_; }

private:
    void refresh();

    std::int64_t value_;
    SettingsPresenter::Range range_;
    const std::int64_t step_;
    const Format format_;
    QAbstractButton* decrease_;
    QAbstractButton* increase_;
    QLabel* valueLabel_;
};

// One of the stepper's square buttons: a symbol in an outlined rounded square, faded while disabled.
class StepButton : public QAbstractButton {
public:
    StepButton(QString symbol, const QString& accessibleLabel, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace amb
