/*
 * Shows a blocking warning box whose two texts are the `message` and `information` lookups for the
 * launcher's bundle and language.
 */
#include "AmbrelShim/ShimAlert.h"

#include "AmbrelShim/ShimStrings.h"

#include <QMessageBox>

namespace amb::ShimAlert {

void show(const std::filesystem::path& bundle, const QString& language)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(ShimStrings::lookup(bundle, language, message));
    box.setInformativeText(ShimStrings::lookup(bundle, language, information));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace amb::ShimAlert
