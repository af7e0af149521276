/*
 * Builds the small widgets and layouts the beta sheets are assembled from: labels in the theme's
 * fonts and colours, a rounded padded backing, a borderless read-only text area and a
 * right-aligned button row. Each factory returns a new widget or layout with no parent, and the
 * caller's layout takes ownership when it is added. well wraps its content in the private Well
 * widget, and monospaced runs blend so that the text shows the well's fill through it.
 */
#include "Ambrel/UI/Beta/BetaSheetLook.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace amb::BetaSheetLook {
namespace {

// Paints one rounded rectangle of its colour over its whole area; children added through its
// layout are drawn on top of it.
class Well : public QWidget {
public:
    Well(qreal radius, QColor colour) : radius_(radius), colour_(std::move(colour)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Reads rect() on every paint, so the fill follows any resize without storing a size.
        Shapes::fillRounded(painter, QRectF(rect()), radius_, colour_);
    }

private:
    qreal radius_;
    QColor colour_;
};

} // namespace

QLabel* title(const QString& text, int pixels)
{
    QLabel* label = themeLabel(text, AxFont::display(pixels), Ax::text());
    // The object name lets the label be looked up with findChild.
    label->setObjectName("title");
    return label;
}

QLabel* paragraph(const QString& text, const QFont& font, const QColor& colour)
{
    QLabel* label = themeLabel(text, font, colour);
    label->setWordWrap(true);
    return label;
}

QLabel* caption(const QString& text)
{
    return paragraph(text, AxFont::system(12, QFont::Normal), Ax::text3());
}

QWidget* well(QWidget* content, int padding, qreal radius, const QColor& colour)
{
    auto* made = new Well(radius, colour);
    auto* layout = new QVBoxLayout(made);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return made;
}

void blend(QPlainTextEdit& text)
{
    text.setFrameShape(QFrame::NoFrame);
    // The viewport, the editor and the Base colour all stop painting, because any one of them left
    // opaque would cover the well behind.
    text.viewport()->setAutoFillBackground(false);
    text.setAutoFillBackground(false);
    QPalette palette = text.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    text.setPalette(palette);
}

QPlainTextEdit* monospaced(const QString& text, int pixels)
{
    auto* shown = new QPlainTextEdit;
    blend(*shown);
    shown->setReadOnly(true);
    // Adds keyboard selection to mouse selection, so the read-only text can be selected and copied
    // from the keyboard as well.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The platform's fixed-pitch font, sized in pixels rather than points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::Text, Ax::textSoft());
    shown->setPalette(palette);
    // A scroll bar that is always there keeps the text's wrap width the same whether or not the
    // text overflows.
    shown->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    shown->setPlainText(text);
    return shown;
}

QBoxLayout* trailingRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch at index 0 pushes every widget added later to the right edge; a widget inserted
    // at index 0 lands left of the stretch instead.
    row->addStretch(1);
    return row;
}

} // namespace amb::BetaSheetLook
