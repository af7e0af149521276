#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace amb {

// A small turning arc: something is under way, for an unknown time.
class Spinner : public QWidget {
public:
    explicit Spinner(int side = 12, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation turn_;
};

} // namespace amb
