#pragma once

#include <QWidget>

#include <optional>

namespace amb {

// A screen's heading in the display face, with an optional line under it.
class ScreenTitle : public QWidget {
public:
    ScreenTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);
};

} // namespace amb
