/*
 * Draws the header of one compatibility group in two ways: as a static paint routine for headers
 * drawn among the list's rows, and as a widget that wraps the same routine and adds a Select all
 * button. Everything is sized from font metrics. The height is the title's line plus 8 px above
 * and below. The title, the count and the subtitle run left to right on one baseline, and the
 * subtitle is elided to whatever space is left before the button.
 */
#include "Ambrel/UI/GroupHeader.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace amb {
namespace {

// The side inset is shared by paint and by the widget's layout margins, so the painted text and
// the button keep the same edges.
constexpr int side = 16;
constexpr int gap = 10;

QFont titleFont()
{
    return AxFont::system(14, QFont::ExtraBold);
}

QFont countFont()
{
    return AxFont::system(12, QFont::ExtraBold);
}

QFont subtitleFont()
{
    return AxFont::system(12, QFont::Normal);
}

QString selectAllText()
{
    return QString::fromStdString(L("Select all"));
}

// "Select all": the words alone, in the accent text colour.
class TextButton final : public QAbstractButton {
public:
    explicit TextButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(selectAllText());
        setCursor(Qt::PointingHandCursor);
        // The width is the text's advance in the count font plus 2, which fits inside the space
        // paint reserves, and the height is the whole header.
        setFixedSize(QFontMetrics(countFont()).horizontalAdvance(text()) + 2, GroupHeader::height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(countFont());
        painter.setPen(Ax::accentText());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
    }
};

} // namespace

int GroupHeader::height()
{
    return 8 + QFontMetrics(titleFont()).height() + 8;
}

QString GroupHeader::label(const Fields& fields)
{
    // For example, a title "T", a count of 12 and a subtitle "S" give "T, 12, S".
    return QString::fromStdString(CompatGroups::title(fields.group) + ", " + std::to_string(fields.count) + ", " +
                                  CompatGroups::subtitle(fields.group));
}

void GroupHeader::paint(QPainter& painter, const QRect& rect, const Fields& fields)
{
    painter.save();
    painter.fillRect(rect, Ax::deep());
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics countMetrics(countFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    // Every text sits on the title's baseline.
    const int baseline = rect.top() + 8 + titleMetrics.ascent();
    int x = rect.left() + side;
    const QString title = QString::fromStdString(CompatGroups::title(fields.group));
    painter.setFont(titleFont());
    painter.setPen(Ax::text());
    painter.drawText(QPoint(x, baseline), title);
    x += titleMetrics.horizontalAdvance(title) + gap;
    const QString count = QString::number(fields.count);
    painter.setFont(countFont());
    painter.setPen(Ax::text3());
    painter.drawText(QPoint(x, baseline), count);
    x += countMetrics.horizontalAdvance(count) + gap;
    int end = rect.right() - side;
    if (fields.selectAll)
        end -= countMetrics.horizontalAdvance(selectAllText()) + 8;
    const QString subtitle = subtitleMetrics.elidedText(QString::fromStdString(CompatGroups::subtitle(fields.group)),
                                                        Qt::ElideRight, std::max(0, end - x));
    painter.setFont(subtitleFont());
    painter.setPen(Ax::text2());
    painter.drawText(QPoint(x, baseline), subtitle);
    painter.restore();
}

GroupHeader::GroupHeader(Fields fields, std::function<void()> selectAll, QWidget* parent)
    : QWidget(parent), fields_(fields)
{
    setFixedHeight(height());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(side, 0, side, 0);
    row->addStretch();
    auto* button = new TextButton(this);
    // The callback is moved into the lambda, and an empty one makes the click do nothing.
    connect(button, &QAbstractButton::clicked, this, [selectAll = std::move(selectAll)] {
        if (selectAll)
            selectAll();
    });
    row->addWidget(button);
    selectAll_ = button;
    setFields(fields);
}

void GroupHeader::setFields(Fields fields)
{
    fields_ = fields;
    // The button follows the fields, so a header for a group without Select all hides it.
    selectAll_->setVisible(fields.selectAll);
    setAccessibleName(label(fields));
    update();
}

void GroupHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), fields_);
}

} // namespace amb
