#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

namespace amb {

// A choice among a few options on a dark track; it keeps its natural size. The selection lives with the
// owner: a click calls `selected` with the option's value and shows it chosen.
class AxSegmented : public QWidget {
public:
    struct Option {
        QVariant value;
        QString label;
    };

    AxSegmented(std::vector<Option> options, QVariant selection, QWidget* parent = nullptr);

    std::function<void(const QVariant& value)> selected;

    const QVariant& selection() const { return selection_; }
    void setSelection(QVariant selection);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<QRectF> optionRects() const;

    std::vector<Option> options_;
    QVariant selection_;
};

} // namespace amb
