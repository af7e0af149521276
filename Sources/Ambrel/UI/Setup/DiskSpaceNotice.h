#pragma once

#include <QWidget>

namespace amb {

class AppModel;

// Warns when the free space is below what the virtual Mac needs; between 60 and 80 GB it offers "Continue
// anyway". Built afresh by its screen whenever the model changes; empty when there is enough space.
class DiskSpaceNotice : public QWidget {
public:
    explicit DiskSpaceNotice(AppModel& model, QWidget* parent = nullptr);
    bool isEmpty() const { return empty_; }

private:
    bool empty_ = true;
};

} // namespace amb
