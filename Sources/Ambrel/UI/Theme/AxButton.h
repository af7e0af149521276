#pragma once

#include "Ambrel/UI/Theme/AxButtonSize.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace amb {

// The theme's text buttons: primary (the raised accent button), secondary (outlined) and text (bare).
class AxButton : public QAbstractButton {
public:
    enum class Style { primary, secondary, text };

    AxButton(Style style, const QString& text, AxButtonSize size = AxButtonSize::regular, bool fullWidth = false,
             QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How far a primary button is pressed down: 0 up, 1 down, between while the press animates.
    double pressAmount() const { return press_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    void paintPrimary(QPainter& painter);
    void paintSecondary(QPainter& painter);
    void paintText(QPainter& painter);
    bool hovering() const { return underMouse() && isEnabled(); }
    void animatePress(bool down);

    const Style style_;
    const AxButtonSize size_;
    double press_ = 0;
    QVariantAnimation pressAnimation_;
};

} // namespace amb
