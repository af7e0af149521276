#pragma once

#include "Ambrel/UI/Theme/StatusChipKind.h"

#include <QWidget>

#include <optional>

namespace amb {

// A capsule with a short state text in the kind's colours, an optional symbol and an optional green dot.
class StatusChip : public QWidget {
public:
    using Kind = StatusChipKind;

    StatusChip(QString text, Kind kind, std::optional<QString> systemImage = std::nullopt, bool dot = false,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Kind kind_;
    std::optional<QString> symbol_;
    bool dot_;
};

} // namespace amb
