#pragma once

#include <QAbstractButton>

namespace amb {

// One option of an AxSegmented: its label on the selection's plate when chosen, no chrome otherwise. To
// accessibility it is a button that carries the selected state.
class AxSegmentedOption : public QAbstractButton {
public:
    explicit AxSegmentedOption(const QString& label, QWidget* parent = nullptr);

    bool chosen() const { return chosen_; }
    void setChosen(bool chosen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool chosen_ = false;
};

} // namespace amb
