#pragma once

#include <QWidget>

class QPainter;
class QRectF;

namespace amb {

// The theme's tick box, display only: the row that holds it takes the click.
class AxCheckbox : public QWidget {
public:
    explicit AxCheckbox(bool isOn = false, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    // The same box drawn into `box`, for views that paint their rows themselves.
    static void paint(QPainter& painter, const QRectF& box, bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

} // namespace amb
