/*
 * Shows a modal file dialog for picking one existing file with the restore image's extension and
 * returns the chosen path, or nothing when the dialog is cancelled.
 */
#include "Ambrel/UI/Setup/RestoreImagePanel.h"

#include "AmbCore/Support/Localization.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"

#include <QFileDialog>

namespace amb::RestoreImagePanel {

std::optional<std::filesystem::path> choose()
{
    QFileDialog panel(nullptr, QString::fromStdString(L("Choose a macOS 27 restore image you downloaded from Apple, for "
                                                        "example on an external drive.")));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept, QString::fromStdString(L("Use This Restore Image")));
    panel.setNameFilter(QString("*.%1").arg(QString::fromUtf8(LocalRestoreImage::fileExtension.data(),
                                                              static_cast<int>(LocalRestoreImage::fileExtension.size()))));
    // A dialog that is accepted but has no selected file counts as cancelled as well, so the
    // front() call below never runs on an empty list.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().front().toStdString());
}

} // namespace amb::RestoreImagePanel
