#pragma once

#include "Ambrel/UI/Theme/Card.h"

class QVBoxLayout;

namespace amb {

// The settings screen's card: a plain card (radius 18, padding 16) over a column with the given spacing.
class SettingsCard : public Card {
public:
    explicit SettingsCard(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

} // namespace amb
