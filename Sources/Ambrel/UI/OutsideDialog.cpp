/*
 * Asks the outside-file question with a blocking message box and maps the button pressed back to
 * an answer.
 */
#include "Ambrel/UI/OutsideDialog.h"

#include "AmbCore/Support/Localization.h"

#include <QMessageBox>
#include <QPushButton>

namespace amb::OutsideDialog {

OutsideAnswer ask(const OutsideQuestion& question)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ambrel"), QString::fromStdString(question.message));
    box.setInformativeText(QString::fromStdString(question.informativeText));
    // Without canShare there is no share button, so the default button falls to Open a Copy.
    QPushButton* share = question.canShare
        ? box.addButton(QString::fromStdString(L("Use This Folder")), QMessageBox::AcceptRole)
        : nullptr;
    QPushButton* copy = box.addButton(QString::fromStdString(L("Open a Copy")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(L("Cancel")), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    box.setDefaultButton(share ? share : copy);
    // The box is raised and activated so it comes to the front before exec blocks.
    box.raise();
    box.activateWindow();
    box.exec();
    // Anything other than share or copy ends in cancel, including Escape, which presses the cancel
    // button.
    if (share && box.clickedButton() == share)
        return OutsideAnswer::useThisFolder;
    if (box.clickedButton() == copy)
        return OutsideAnswer::openACopy;
    return OutsideAnswer::cancel;
}

} // namespace amb::OutsideDialog
