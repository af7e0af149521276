#pragma once

#include <QColor>
#include <QWidget>

namespace amb {

// A small filled circle that says at a glance whether something runs.
class StatusDot : public QWidget {
public:
    explicit StatusDot(int side, QColor colour = {}, QWidget* parent = nullptr);

    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

} // namespace amb
