#pragma once

#include <QLabel>
#include <QTextDocument>

namespace amb {

// A text that wraps within at most `maxWidth`, with `spacing` points of extra room between its lines, which a
// QLabel alone cannot give. It stays a label, so accessibility reads it like any other. Layouts ask for its
// height at the width they have, which can be more than it takes: it answers for the width it will really have.
class SpacedLabel final : public QLabel {
public:
    // `format`: plain text, or Markdown for inline emphasis.
    SpacedLabel(const QString& text, Qt::TextFormat format, const QFont& font, const QColor& colour, qreal spacing,
                int maxWidth, QWidget* parent = nullptr);

    qreal spacing() const { return spacing_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The text laid out at `width` of content, never wider than the maximum.
    QTextDocument& laidOut(int width) const;

    const qreal spacing_;
    mutable QTextDocument document_;
};

} // namespace amb
