/*
 * A QLabel whose text is laid out and drawn by a private QTextDocument that adds extra height to
 * every line. The constructor fills the document and gives all its blocks the line height. laidOut
 * sets the document's text width to the content width, capped at the maximum width.
 * heightForWidth, sizeHint and paintEvent all go through laidOut, so measuring and drawing wrap
 * the text the same way. A font change passes the new font to the document and asks the layout to
 * measure again.
 */
#include "Ambrel/UI/Theme/SpacedLabel.h"

#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace amb {

SpacedLabel::SpacedLabel(const QString& text, Qt::TextFormat format, const QFont& font, const QColor& colour,
                         qreal spacing, int maxWidth, QWidget* parent)
    : QLabel(parent), spacing_(spacing)
{
    document_.setDocumentMargin(0);
    document_.setDefaultFont(font);
    if (format == Qt::MarkdownText)
        document_.setMarkdown(text);
    else
        document_.setPlainText(text);
    // The label itself holds the words alone: the document draws them, and a second parse of the Markdown into
    // the label's own document would only be measured and never shown.
    setTextFormat(Qt::PlainText);
    setText(document_.toPlainText());
    setFont(font);
    setLabelColour(*this, colour);
    setWordWrap(true);
    setMaximumWidth(maxWidth);

    QTextCursor all(&document_);
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    // With no block margins, the line spacing is the only extra room, which is the single spacing
    // that heightForWidth takes off again.
    lines.setTopMargin(0);
    lines.setBottomMargin(0);
    all.mergeBlockFormat(lines);
}

QTextDocument& SpacedLabel::laidOut(int width) const
{
    const QMargins margins = contentsMargins();
    // Example: width 500, maximum 460, no margins: the content width is 460.
    const int content = std::min(width, maximumWidth()) - margins.left() - margins.right();
    // Setting the width again only when it changes keeps the existing layout for repeated calls at
    // the same width. The max with 1 keeps the width positive when the margins take up the whole
    // widget.
    if (document_.textWidth() != content)
        document_.setTextWidth(std::max(content, 1));
    return document_;
}

int SpacedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The layout gives the last line the same extra room as the others; below the last line it is not wanted.
    const qreal height = laidOut(width).size().height() - spacing_;
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize SpacedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // idealWidth is the widest line when laid out at the maximum width, so a short text asks for
    // less than the maximum.
    const int widest = int(std::ceil(laidOut(maximumWidth()).idealWidth())) + margins.left() + margins.right();
    const int width = std::min(widest, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize SpacedLabel::minimumSizeHint() const
{
    // The width comes from QLabel's own measure of its plain text; the height comes from the
    // spaced document at that width.
    const int width = QLabel::minimumSizeHint().width();
    return {width, heightForWidth(width)};
}

void SpacedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        document_.setDefaultFont(font());
        updateGeometry();
    }
}

void SpacedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect content = contentsRect();
    // laidOut caps the width at the maximum, as the measuring does, so the drawn lines match the
    // height that was reported.
    QTextDocument& document = laidOut(width());
    painter.translate(content.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document draws with the palette's Text role, so copying the label's foreground colour
    // into it makes the document use the label's colour.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, content.width(), content.height());
    document.documentLayout()->draw(&painter, context);
}

} // namespace amb
