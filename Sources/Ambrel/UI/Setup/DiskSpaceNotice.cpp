/*
 * Builds the disk-space warning from the host's measured free space. The presenter turns the
 * measurement into text, and empty text hides the widget and marks it empty. A Low reading gets a
 * normal-weight line in the limited colour, a "Continue anyway" check box bound to the model's
 * override, and "Check again"; any other non-empty reading gets a bold line in the no colour and
 * only "Check again".
 */
#include "Ambrel/UI/Setup/DiskSpaceNotice.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Presentation/SetupPresenter.h"
#include "Ambrel/UI/Setup/SetupWidgets.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"

#include <QCheckBox>

namespace amb {
using namespace SetupWidgets;

DiskSpaceNotice::DiskSpaceNotice(AppModel& model, QWidget* parent) : QWidget(parent)
{
    const HostCapabilities::DiskSpace space = model.host->diskSpace();
    const std::string notice = SetupPresenter::diskNotice(space);
    auto* layout = column(8, this);
    // Set before the early return, so isEmpty() is true exactly when the notice hides itself.
    empty_ = notice.empty();
    if (empty_) {
        hide();
        return;
    }
    const bool low = std::holds_alternative<HostCapabilities::DiskSpace::Low>(space.value);
    layout->addWidget(wrapped(notice, AxFont::system(13, low ? QFont::Normal : QFont::Bold),
                              low ? Ax::Status::limitedText() : Ax::Status::noText()));
    // Weak, so "Check again" and the check box do nothing once the model is gone.
    std::weak_ptr<AppModel> weak = model.weak_from_this();
    auto* again = button(false, L("Check again"), AxButtonSize::mini, [weak] {
        if (auto m = weak.lock())
            m->measureHost();
    });
    if (!low) {
        layout->addWidget(again);
        return;
    }
    auto* controls = row(10);
    auto* anyway = new QCheckBox(text(L("Continue anyway")));
    QFont bold = AxFont::system(13, QFont::Bold);
    anyway->setFont(bold);
    // Starts from the model's current override, so a rebuilt notice keeps the user's earlier
    // choice.
    anyway->setChecked(model.diskSpaceOverride.get());
    QObject::connect(anyway, &QCheckBox::toggled, anyway, [weak](bool on) {
        if (auto m = weak.lock())
            m->diskSpaceOverride.set(on);
    });
    controls->addWidget(anyway);
    controls->addWidget(again);
    controls->addStretch();
    layout->addLayout(controls);
}

} // namespace amb
