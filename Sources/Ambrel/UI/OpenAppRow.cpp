/*
 * Builds the row for one open app, with its icon, a stretching name and a mini Show button, and
 * paints a rounded highlight behind it only while the pointer is over it.
 */
#include "Ambrel/UI/OpenAppRow.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/OneLineLabel.h"
#include "Ambrel/UI/Theme/AppIconView.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>

namespace amb {

OpenAppRow::OpenAppRow(const std::string& name, const std::string& iconPath, std::function<void()> show,
                       QWidget* parent)
    : QWidget(parent)
{
    // Entering and leaving repaint the widget, which draws its hover look from underMouse().
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    layout->addWidget(new AppIconView(iconPath, 32));
    // Stretch factor 1 gives the name all spare width, so the button stays at the right edge and
    // the name is the part that gets elided.
    layout->addWidget(new OneLineLabel(QString::fromStdString(name), AxFont::system(14, QFont::Black), Ax::text()), 1);
    show_ = new AxButton(AxButton::Style::secondary, QString::fromStdString(L("Show")), AxButtonSize::mini);
    show_->setAccessibleName(QString::fromStdString(L("Show {}", name)));
    // The callback is moved into the lambda, so the row owns it, and each click of the button
    // calls it once.
    connect(show_, &QAbstractButton::clicked, this, [show = std::move(show)] { show(); });
    layout->addWidget(show_);
}

void OpenAppRow::paintEvent(QPaintEvent*)
{
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shapes::fillRounded(painter, rect(), 12, Ax::elevated());
}

} // namespace amb
