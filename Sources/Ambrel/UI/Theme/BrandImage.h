#pragma once

#include <QString>
#include <QWidget>

class QPainter;

namespace amb {

// A named brand image of the application, or its fallback symbol tinted with the accent when the image does
// not ship. Scaled to fit the frame the caller gives it, aspect kept; it gives itself no size.
class BrandImage : public QWidget {
public:
    BrandImage(QString name, QString fallbackSymbol, QWidget* parent = nullptr);

    // The same drawing inside `frame`, for controls that paint themselves.
    static void paint(QPainter& painter, const QString& name, const QString& fallbackSymbol, const QRectF& frame);
    // Width over height of what `paint` draws.
    static qreal aspect(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QString fallback_;
};

} // namespace amb
