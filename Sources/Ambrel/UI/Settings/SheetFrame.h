#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;

namespace amb {

// The space between a settings sheet's edge and its contents, on every side.
inline constexpr int sheetMargin = 22;

// The settings sheets' common frame: the window background, the margins and the heading. Returns the column the
// sheet fills in below the heading.
QVBoxLayout* sheetFrame(QDialog& sheet, const QString& title);

} // namespace amb
