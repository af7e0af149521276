#pragma once

#include <QLabel>

namespace amb {

// A small explanatory line under a setting, wrapped to its full height.
class Caption : public QLabel {
public:
    explicit Caption(const QString& text, QWidget* parent = nullptr);
};

} // namespace amb
