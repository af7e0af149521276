#pragma once

#include <QAbstractButton>

namespace amb {

// A symbol alone in an outlined square; its label is its accessible name and tooltip.
class IconButton : public QAbstractButton {
public:
    IconButton(QString systemImage, const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace amb
