/*
 * Gives a settings dialog the shared sheet look: sets the window title, paints the background in
 * the theme's night colour, and returns a column with 22 px margins whose first widget is the
 * title as a 22-point heading.
 */
#include "Ambrel/UI/Settings/SheetFrame.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QDialog>
#include <QVBoxLayout>

namespace amb {

QVBoxLayout* sheetFrame(QDialog& sheet, const QString& title)
{
    sheet.setWindowTitle(title);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, Ax::noturno());
    sheet.setPalette(palette);

    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    column->setSpacing(14);
    column->addWidget(themeLabel(title, AxFont::display(22), Ax::text(), &sheet));
    return column;
}

} // namespace amb
