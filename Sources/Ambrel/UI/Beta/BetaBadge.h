#pragma once

#include "Ambrel/UI/Theme/StatusChip.h"

namespace amb {

// "BETA" in an accent chip; a screen reader says "Beta version".
class BetaBadge : public StatusChip {
public:
    explicit BetaBadge(QWidget* parent = nullptr);
};

} // namespace amb
