#include "Ambrel/UI/Settings/DiagnosticsSlots.h"

namespace amb {

QWidget* makeBetaBadge(AppModel&, QWidget*) { return nullptr; }

QWidget* makeDiagnosticsConsent(AppModel&, QWidget*) { return nullptr; }

} // namespace amb
