#pragma once

#include <QDialog>

#include <functional>

class QVBoxLayout;

namespace amb {

// The frame the beta program's sheets share: window-modal over their parent, the sheet colour to every edge,
// the dark scheme, a fixed width and one padded column. Return runs the sheet's default action (inside a
// text editor it stays a new line); Escape closes it.
class BetaSheet : public QDialog {
public:
    BetaSheet(QWidget* parent, int width, int padding, int spacing);

    // Opens `sheet` window-modal over its parent; it deletes itself once closed.
    static void present(QDialog* sheet);

    // The sheet's own width and the height its content needs at that width, so a sheet that grows (a failure
    // text, the events shown) grows at the bottom and its content stays where it was.
    QSize sizeHint() const override;

protected:
    QVBoxLayout* column() const { return column_; }
    // After a part was shown or hidden: the sheet takes the height its content now needs.
    void fitHeight();
    // Runs for Return; the sheet decides whether its button is enabled.
    void setDefaultAction(std::function<void()> action) { defaultAction_ = std::move(action); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* column_;
    std::function<void()> defaultAction_;
};

} // namespace amb
