#pragma once

#include <QAbstractButton>

namespace amb {

// The grid's last cell: a dashed rectangle with a plus that leads to Find Apps. The whole rectangle answers to
// clicks.
class AddAppCard : public QAbstractButton {
public:
    explicit AddAppCard(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {140, 184}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace amb
