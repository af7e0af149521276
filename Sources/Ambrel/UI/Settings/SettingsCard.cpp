/*
 * Builds a Card around a fresh content widget and gives that widget a top-aligned, margin-free
 * column with the requested spacing.
 */
#include "Ambrel/UI/Settings/SettingsCard.h"

#include <QVBoxLayout>

namespace amb {

SettingsCard::SettingsCard(int spacing, QWidget* parent) : Card({false, false, 18, 16}, new QWidget, parent)
{
    // Fetches the content widget back as the first item of Card's layout; this assumes Card places
    // it there.
    auto* content = layout()->itemAt(0)->widget();
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop);
}

} // namespace amb
