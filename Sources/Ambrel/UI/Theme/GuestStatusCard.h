#pragma once

#include <QWidget>

class QLabel;

namespace amb {

class Spinner;
class StatusChip;

// The sidebar's card of the virtual Mac's state: the mascot, the state, one line of detail, a spinner while
// busy and a chip in Simulation mode.
class GuestStatusCard : public QWidget {
public:
    struct Fields {
        QString title{};
        QString detail{};
        bool simulation = false;
        bool busy = false;
    };

    explicit GuestStatusCard(const Fields& fields, QWidget* parent = nullptr);

    void setFields(const Fields& fields);

private:
    QLabel* title_;
    QLabel* detail_;
    Spinner* spinner_;
    StatusChip* chip_;
};

} // namespace amb
