/*
 * Builds one app card from presenter values copied into the widget: the icon and an optional
 * running chip on top, two one-line labels, then an open button and a more button wired to the
 * given callbacks. Painting fills a rounded card and draws a border whose colour changes under the
 * mouse.
 */
#include "Ambrel/UI/AppCard.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/OneLineLabel.h"
#include "Ambrel/UI/Theme/AppIconView.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/IconButton.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/StatusChip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace amb {

AppCard::AppCard(const MyAppsPresenter::CardValues& values, std::function<void()> open, std::function<void()> more,
                 QWidget* parent)
    : QWidget(parent), values_(values)
{
    // Entering and leaving repaint the widget, which draws its hover look from underMouse().
    setAttribute(Qt::WA_Hover);
    // Matches the 140 by 184 size hint of AddAppCard.
    setMinimumSize(140, 184);
    setAccessibleName(QString::fromStdString(values.name));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(new AppIconView(values.iconPath, 52), 0, Qt::AlignTop);
    top->addStretch();
    // The chip is built only here, so a card shows the running state it was made with.
    if (values.running)
        top->addWidget(new StatusChip(QString::fromStdString(L("Running")), StatusChip::Kind::works, std::nullopt, true),
                       0, Qt::AlignTop);
    layout->addLayout(top);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new OneLineLabel(QString::fromStdString(values.name), AxFont::system(15, QFont::Black), Ax::text());
    names->addWidget(name);
    auto* version =
        new OneLineLabel(QString::fromStdString(values.version), AxFont::system(12, QFont::Normal), Ax::text2());
    names->addWidget(version);
    layout->addLayout(names);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // A running app gets the secondary style; the primary style is kept for apps not running.
    openButton_ = new AxButton(values.running ? AxButton::Style::secondary : AxButton::Style::primary,
                               QString::fromStdString(values.buttonTitle), AxButtonSize::small, true);
    // Assistive technology hears buttonLabel while the button shows buttonTitle.
    openButton_->setAccessibleName(QString::fromStdString(values.buttonLabel));
    // Each callback is moved into its lambda; with the card as context the connection ends with
    // the card.
    connect(openButton_, &QAbstractButton::clicked, this, [open = std::move(open)] { open(); });
    buttons->addWidget(openButton_, 1, Qt::AlignVCenter);
    moreButton_ = new IconButton("ellipsis", QString::fromStdString(values.moreLabel));
    connect(moreButton_, &QAbstractButton::clicked, this, [more = std::move(more)] { more(); });
    buttons->addWidget(moreButton_, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);
    // The trailing stretch keeps the content packed at the top when the card is taller than its
    // minimum.
    layout->addStretch();
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    Shapes::fillRounded(painter, frame, 20, Ax::card());
    // Hover changes only the border colour; the fill stays the card colour.
    Shapes::insideBorder(painter, frame, 20, 2, underMouse() ? Ax::controlLine() : Ax::cardLine());
}

} // namespace amb
