#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;

namespace amb {

// The settings sheets' common frame: the window background, the margins and the heading. Returns the column the
// sheet fills in below the heading.
QVBoxLayout* sheetFrame(QDialog& sheet, const QString& title);

} // namespace amb
