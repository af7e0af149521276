#pragma once

class QWidget;

namespace amb {

class AppModel;

// The beta program's parts of the Diagnostics card: the badge (only for beta testers) and the consent section.
QWidget* makeBetaBadge(AppModel& model, QWidget* parent);
QWidget* makeDiagnosticsConsent(AppModel& model, QWidget* parent);

} // namespace amb
