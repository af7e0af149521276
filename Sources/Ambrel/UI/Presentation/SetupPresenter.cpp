/*
 * Derives the setup screen's state and texts from plain inputs. SetupProgress::make turns the
 * install flags into three step states. The SetupPresenter functions turn those states, the guest
 * phase and the flags into labels, details, controls and notices, reading only their arguments and
 * localized strings.
 */
#include "Ambrel/UI/Presentation/SetupPresenter.h"

#include "AmbCore/Support/Localization.h"

#include <cmath>

namespace amb {
namespace {

using StepState = SetupProgress::StepState;
using Phase = GuestSession::Phase;

// Reconnecting counts as running, as it does in GuestDisplay.
bool isRunning(Phase phase) { return phase == Phase::running || phase == Phase::reconnecting; }

} // namespace

SetupProgress SetupProgress::make(bool preview, bool vmInstalled, bool hasRestoreImage, GuestSetupStep step,
                                  std::optional<double> downloadFraction, std::optional<double> installFraction)
{
    // Preview ignores every other input and returns a fixed sample.
    if (preview)
        return {StepState::done, StepState::current, StepState::upcoming, 1.0, 0.62};
    SetupProgress progress;
    // An installed VM marks both download and install done, whatever the image flag says. With an
    // image but no VM, download is done and install is current; with neither, download is current
    // and install is upcoming.
    progress.download = !hasRestoreImage && !vmInstalled ? StepState::current : StepState::done;
    progress.install = vmInstalled ? StepState::done : hasRestoreImage ? StepState::current : StepState::upcoming;
    // First start waits for an installed VM and is done only once the setup step reaches done.
    progress.firstStart = !vmInstalled                     ? StepState::upcoming
                          : step == GuestSetupStep::done ? StepState::done
                                                         : StepState::current;
    progress.downloadFraction = downloadFraction;
    progress.installFraction = installFraction;
    return progress;
}

namespace SetupPresenter {

std::string percentText(double fraction)
{
    // Rounded to the nearest whole percent, e.g. 0.625 gives 63%.
    return L("{}%", static_cast<long long>(std::round(fraction * 100)));
}

std::string stateWord(StepState state)
{
    switch (state) {
    case StepState::done: return L("done");
    case StepState::current: return L("in progress");
    case StepState::upcoming: break;
    }
    // Upcoming, and any value outside the enum, reads "not started".
    return L("not started");
}

std::string stepLabel(int number, const std::string& title, StepState state)
{
    return L("Step {}: {}, {}", number, title, stateWord(state));
}

std::string downloadDetail(const SetupProgress& progress, const std::optional<LocalRestoreImageInfo>& localImage,
                           const std::optional<std::filesystem::path>& restoreImage,
                           const std::optional<RestoreImageEntry>& entry)
{
    if (progress.download == StepState::done) {
        // The local image is named only when it is the one chosen as the restore image; otherwise
        // the done text is generic.
        if (localImage && restoreImage && localImage->url == *restoreImage)
            return L("Restore image “{}” · {} · checked", restoreImage->filename().string(), localImage->summary());
        return L("Official restore image from Apple’s servers · done");
    }
    if (!entry)
        return L("Official restore image, straight from Apple’s servers. Needs about 80 GB free on this computer.");
    // A firmware URL without a host, or with an empty one, is credited to Apple.
    const auto host = entry->firmwareURL.host();
    return L("macOS {} ({}) from {} · about 15–30 GB", entry->productVersion, entry->buildVersion,
             host && !host->empty() ? *host : std::string("Apple"));
}

std::string installDetail(const SetupProgress& progress)
{
    switch (progress.install) {
    case StepState::done: return L("macOS is installed in the virtual Mac · done");
    case StepState::current:
        // With a fraction the install is under way; without one it is only ready.
        return progress.installFraction ? L("You can keep using your computer.")
                                        : L("Ready to install. You can keep using your computer.");
    case StepState::upcoming: break;
    }
    return L("Starts after the download.");
}

bool settingUp(bool previewSteps, bool isSimulation, bool vmInstalled, std::optional<double> downloadFraction,
               std::optional<double> installFraction)
{
    // Preview always counts as setting up, and simulation or an installed VM never does. Otherwise
    // setup is under way while either fraction is known and below 1; e.g. download 1.0 with no
    // install fraction is not setting up.
    if (previewSteps)
        return true;
    if (isSimulation || vmInstalled)
        return false;
    if (downloadFraction && *downloadFraction < 1.0)
        return true;
    return installFraction && *installFraction < 1.0;
}

std::string subtitle(bool isSimulation, bool previewSteps, bool appleSilicon)
{
    // Preview keeps the real-setup text even in simulation.
    if (!isSimulation || previewSteps)
        return L("One time only, about half an hour. Ambrel downloads macOS 27 directly from Apple — we never ship or "
                 "store macOS ourselves.");
    if (appleSilicon)
        return L("Simulation mode is on (testing only): this computer plays the virtual Mac.");
    return L("This computer can’t run the virtual Mac, so Ambrel runs in Simulation mode here.");
}

std::string simulationText(bool appleSilicon)
{
    if (appleSilicon)
        return L("Simulation mode is switched on for testing: this computer plays the virtual Mac. Turn it off to set "
                 "up the real Ambrel virtual Mac.");
    return L("Running macOS in a virtual machine needs a Mac with Apple silicon. On this computer, Ambrel runs in "
             "Simulation mode: this computer plays the virtual Mac, so you can try finding apps, keeping them, their "
             "launchers and their windows on your desktop. Simulation is for evaluation only.");
}

Controls controls(bool settingUp, Phase phase, bool isAsleep, bool isSimulation, bool vmInstalled)
{
    Controls controls;
    // Guest controls follow the phase even while setting up.
    controls.guestControlsEnabled = isRunning(phase);
    if (settingUp) {
        controls.first = Controls::First::continueInBackground;
        return controls;
    }
    if (isRunning(phase)) {
        controls.first = Controls::First::nothing;
        return controls;
    }
    controls.first = Controls::First::startButton;
    controls.startLabel = isAsleep ? L("Wake the virtual Mac") : L("Start the virtual Mac");
    // Start is enabled only from stopped, and only with simulation or an installed VM; e.g. during
    // starting or stopping the button shows but is disabled.
    controls.startEnabled = phase == Phase::stopped && (isSimulation || vmInstalled);
    return controls;
}

FirstStartBlock firstStartBlock(StepState firstStart, bool preview, GuestSetupStep step, Phase phase)
{
    // Only a current first-start step outside preview shows a block: the permissions step shows a
    // checklist, and the first-start step shows a start button while stopped and a guide
    // otherwise.
    if (firstStart != StepState::current || preview)
        return FirstStartBlock::nothing;
    if (step == GuestSetupStep::permissions)
        return FirstStartBlock::checklist;
    if (step == GuestSetupStep::firstStart)
        return phase == Phase::stopped ? FirstStartBlock::startButton : FirstStartBlock::guide;
    return FirstStartBlock::nothing;
}

std::string diskNotice(const HostCapabilities::DiskSpace& space)
{
    if (const auto* low = std::get_if<HostCapabilities::DiskSpace::Low>(&space.value))
        return L("This computer has {} GB free. Ambrel needs about 80 GB: the virtual Mac’s disk grows up to 80 GB and "
                 "the download takes 15–30 GB. With less, the virtual Mac can run out of space later.",
                 low->freeGB);
    if (const auto* tooLow = std::get_if<HostCapabilities::DiskSpace::TooLow>(&space.value))
        return L("This computer has {} GB free. Ambrel needs about 80 GB (at least 60 GB): the virtual Mac’s disk grows "
                 "up to 80 GB and the download takes 15–30 GB. Free up space, then check again.",
                 tooLow->freeGB);
    // Enough space, or any other state, gives an empty notice.
    return {};
}

} // namespace SetupPresenter
} // namespace amb
