#pragma once

#include <QLabel>

namespace amb {

// Outside text on one line, cut at the end with an ellipsis when it does not fit; the whole text stays its
// accessible name and tooltip.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
};

} // namespace amb
