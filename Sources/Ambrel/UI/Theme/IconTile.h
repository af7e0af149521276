#pragma once

#include <QColor>
#include <QWidget>

namespace amb {

// A symbol on a rounded square of its own colour.
class IconTile : public QWidget {
public:
    IconTile(QString systemImage, int size, qreal radius, QColor fg, QColor bg, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal radius_;
    QColor fg_;
    QColor bg_;
};

} // namespace amb
