#pragma once

#include <QWidget>

namespace amb {

// A rounded card around its content: the card fill with a solid border, an accent border when highlighted,
// a dashed border on no fill when dashed. The content is padded on every side.
class Card : public QWidget {
public:
    struct Look {
        bool highlighted = false;
        bool dashed = false;
        qreal radius = 18;
        int padding = 20;
    };

    // Takes `content` (may be null, then add a layout's widgets to `contentLayout`).
    explicit Card(Look look, QWidget* content = nullptr, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    void setHighlighted(bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace amb
