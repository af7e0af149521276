#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

// The pieces the beta program's sheets and screen are built from.
namespace amb::BetaSheetLook {

QLabel* title(const QString& text, int pixels);
// A paragraph that wraps onto as many lines as it needs.
QLabel* paragraph(const QString& text, const QFont& font, const QColor& colour);
// The quiet small print under a section.
QLabel* caption(const QString& text);
// `content` on a rounded fill of `colour`, padded on every side.
QWidget* well(QWidget* content, int padding, qreal radius, const QColor& colour);
// A frameless text area that shows its text through the well behind it.
void blend(QPlainTextEdit& text);
// Selectable, read-only monospaced text of `pixels` in the soft text colour, scrolled when long.
QPlainTextEdit* monospaced(const QString& text, int pixels);
// A stretch first, then the row's widgets.
QBoxLayout* trailingRow();

} // namespace amb::BetaSheetLook
