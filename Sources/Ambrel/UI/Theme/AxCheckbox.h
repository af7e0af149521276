#pragma once

#include <QWidget>

namespace amb {

// The theme's tick box, display only: the row that holds it takes the click.
class AxCheckbox : public QWidget {
public:
    explicit AxCheckbox(bool isOn = false, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

} // namespace amb
