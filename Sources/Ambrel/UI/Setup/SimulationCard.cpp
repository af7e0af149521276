/*
 * Builds the Simulation-mode card once, at construction, from the model and the session. The card
 * shows a heading with an icon and a chip, an explanation that depends on whether the host is
 * Apple silicon, and a way out on such a host. It also shows the restore-image controls in their
 * Simulation form, where kept apps go, and the session's status. None of these widgets follow
 * later changes.
 */
#include "Ambrel/UI/Setup/SimulationCard.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/RestoreImagePlace.h"
#include "Ambrel/UI/Presentation/SetupPresenter.h"
#include "Ambrel/UI/Setup/LocalImageControls.h"
#include "Ambrel/UI/Setup/SetupWidgets.h"
#include "Ambrel/UI/Theme/StatusDot.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QPainter>

namespace amb {
namespace {

using namespace SetupWidgets;

} // namespace

SimulationCard::SimulationCard(AppModel& model, GuestSession& session, QWidget* parent) : QWidget(parent)
{
    const bool appleSilicon = model.host->isAppleSilicon;
    auto* content = column(14);
    auto* head = row(14);
    head->addWidget(new IconTile("wand.and.stars", 36, 18, Ax::onAccent(), Ax::vulcanico()));
    head->addWidget(themeLabel(text(L("Simulation mode")), AxFont::system(15, QFont::Black), Ax::text()));
    head->addWidget(new StatusChip(text(L("SIMULATION")), StatusChipKind::accent));
    head->addStretch();
    content->addLayout(head);
    content->addWidget(wrapped(SetupPresenter::simulationText(appleSilicon), AxFont::system(14, QFont::Normal),
                               Ax::textSoft()));
    // The switch back to a real virtual Mac is offered only on Apple silicon.
    if (appleSilicon) {
        std::weak_ptr<AppModel> weak = model.weak_from_this();
        content->addWidget(button(false, L("Turn off Simulation mode"), AxButtonSize::small, [weak] {
            if (auto m = weak.lock())
                m->setSimulation(false);
        }));
    }
    // `true` selects the Simulation form of the local-image controls.
    content->addWidget(new LocalImageControls(model, true));
    // Where the simulated guest keeps apps on this computer, computed from its own share.
    const auto simulated = std::dynamic_pointer_cast<SimulatedGuestBackend>(model.backend());
    // If the backend is not a SimulatedGuestBackend, or there is none, the cast gives null and the
    // default root's Applications folder is shown instead.
    const auto apps = simulated ? simulated->appsFolder() : SimulatedGuestBackend::defaultRoot() / "Applications";
    // The folder is shown relative to the home folder, and the label can be selected with the
    // mouse so the path can be copied.
    auto* where = wrapped(L("Kept apps go to {}.", RestoreImagePlace::display(apps, Folders::home())),
                          AxFont::system(12, QFont::Normal), Ax::text3());
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(where);
    auto* status = row(8);
    // The dot shows the working colour only while the session is running, and the muted colour
    // otherwise.
    status->addWidget(new StatusDot(8, session.isRunning() ? Ax::Status::worksDot() : Ax::text3()));
    status->addWidget(wrapped(session.status(), AxFont::system(13, QFont::Bold), Ax::text2()), 1);
    content->addLayout(status);

    auto* inner = holder(content);
    inner->setContentsMargins(18, 16, 18, 16);
    // The card fills this widget through a column layout with no spacing. Its first flag is set,
    // as for a current setup step.
    auto* layout = column(0, this);
    layout->addWidget(new Card({true, false, 18, 0}, inner));
}

} // namespace amb
