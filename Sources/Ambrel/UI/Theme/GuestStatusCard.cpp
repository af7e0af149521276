/*
 * Builds the card once and keeps pointers to the four parts that change, so setFields only sets
 * texts and visibility. The constructor ends by calling setFields, so the first fields take the
 * same path as later ones. The nesting is: outer column, Card, then a row of the mascot and a
 * column of the title row, the detail and the chip.
 */
#include "Ambrel/UI/Theme/GuestStatusCard.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/Spinner.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace amb {

GuestStatusCard::GuestStatusCard(const Fields& fields, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    // The row is handed to the Card as its content before the row has a layout; the layout is
    // filled below.
    auto* card = new Card({.highlighted = false, .dashed = false, .radius = 16, .padding = 12}, row);
    outer->addWidget(card);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* mascot = new BrandImage("crow-sticker", "bird.fill");
    mascot->setFixedSize(40, 47);
    layout->addWidget(mascot);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    title_ = themeLabel({}, AxFont::system(13, QFont::ExtraBold), Ax::text());
    // The sidebar's card is narrow: a longer state wraps rather than being cut.
    title_->setWordWrap(true);
    titleRow->addWidget(title_);
    spinner_ = new Spinner(10);
    titleRow->addWidget(spinner_);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    detail_ = themeLabel({}, AxFont::system(12, QFont::Normal), Ax::text2());
    detail_->setWordWrap(true);
    // The detail is capped at two lines of its font's line spacing; longer text wraps and the rest
    // is cut off.
    detail_->setMaximumHeight(2 * QFontMetrics(detail_->font()).lineSpacing());
    texts->addWidget(detail_);
    chip_ = new StatusChip(QString::fromStdString(L("SIMULATION")), StatusChip::Kind::accent);
    texts->addSpacing(2);
    texts->addWidget(chip_, 0, Qt::AlignLeft);
    // Stretch 1 gives the text column all the width the fixed 40-wide mascot leaves.
    layout->addLayout(texts, 1);
    setFields(fields);
}

void GuestStatusCard::setFields(const Fields& fields)
{
    title_->setText(fields.title);
    detail_->setText(fields.detail);
    spinner_->setVisible(fields.busy);
    chip_->setVisible(fields.simulation);
    // Title and detail are joined with a line break into one accessible name for the whole card.
    setAccessibleName(fields.title + "\n" + fields.detail);
}

} // namespace amb
