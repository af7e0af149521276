#pragma once

#include <QWidget>

namespace amb {

// A progress track with the accent fill and the mascot riding on its end; 54 tall, as wide as offered.
class CrowProgressBar : public QWidget {
public:
    explicit CrowProgressBar(double fraction = 0, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }

    QSize sizeHint() const override { return {300, 54}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

} // namespace amb
