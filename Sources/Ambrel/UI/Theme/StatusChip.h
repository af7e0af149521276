#pragma once

#include "Ambrel/UI/Theme/StatusChipKind.h"

#include <QWidget>

#include <optional>

class QPainter;
class QRectF;

namespace amb {

// A capsule with a short state text in the kind's colours, an optional symbol and an optional green dot.
class StatusChip : public QWidget {
public:
    using Kind = StatusChipKind;

    StatusChip(QString text, Kind kind, std::optional<QString> systemImage = std::nullopt, bool dot = false,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The same chip drawn into `frame` (its height) or measured, for views that paint their rows themselves.
    static QSize size(const QString& text, const std::optional<QString>& systemImage, bool dot);
    static void paint(QPainter& painter, const QRectF& frame, const QString& text, Kind kind,
                      const std::optional<QString>& systemImage, bool dot);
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
