#pragma once

class QWidget;

namespace amb {

class AppModel;

// The beta program's parts of the Diagnostics card. MERGE: these return the beta screens' `BetaBadge` (only
// while the beta model's `isBeta`) and `DiagnosticsConsentSection(model)`; until then the places stay empty.
QWidget* makeBetaBadge(AppModel& model, QWidget* parent);
QWidget* makeDiagnosticsConsent(AppModel& model, QWidget* parent);

} // namespace amb
