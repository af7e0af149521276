#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

namespace amb {

class AxSegmentedOption;

// A choice among a few options on a dark track; it keeps its natural size. The selection lives with the
// owner: a click calls `selected` with the option's value and shows it chosen. To accessibility it is a group
// of option buttons.
class AxSegmented : public QWidget {
public:
    struct Option {
        QVariant value;
        QString label;
    };

    AxSegmented(const std::vector<Option>& options, QVariant selection, QWidget* parent = nullptr);

    std::function<void(const QVariant& value)> selected;

    const QVariant& selection() const { return selection_; }
    void setSelection(QVariant selection);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        QVariant value;
        AxSegmentedOption* button;
    };

    std::vector<Entry> entries_;
    QVariant selection_;
};

} // namespace amb
