/*
 * Turns the guest's phase, its sleep flag, the simulation flag and the settings into the texts
 * that screens show. The phase picks the title and headline, and the details then depend on
 * simulation and on whether the guest counts as running.
 */
#include "Ambrel/UI/Presentation/GuestDisplay.h"

#include "AmbCore/Support/Localization.h"

namespace amb {

GuestDisplay GuestDisplay::make(GuestSession::Phase phase, bool asleep, bool simulation, const AmbrelSettings& settings)
{
    using Phase = GuestSession::Phase;
    GuestDisplay display;
    switch (phase) {
    case Phase::stopped:
        // asleep changes only the stopped wording here; the other phases ignore it in the title
        // and headline.
        display.title = asleep ? L("Virtual Mac asleep") : L("Virtual Mac not running");
        display.headline = asleep ? L("The virtual Mac is asleep") : L("The virtual Mac is not running");
        break;
    case Phase::starting:
        display.title = L("Virtual Mac starting…");
        display.headline = L("The virtual Mac is starting…");
        break;
    case Phase::running:
        display.title = L("Virtual Mac running");
        display.headline = L("The virtual Mac is running");
        break;
    case Phase::reconnecting:
        display.title = L("Reconnecting…");
        display.headline = L("Reconnecting to the virtual Mac…");
        break;
    case Phase::suspending:
        display.title = L("Going to sleep…");
        display.headline = L("The virtual Mac is going to sleep…");
        break;
    case Phase::stopping:
        display.title = L("Virtual Mac stopping…");
        display.headline = L("The virtual Mac is stopping…");
        break;
    }
    // Reconnecting is both running and busy: its detail shows cores and memory, and busy marks it
    // as in transition.
    display.isRunning = phase == Phase::running || phase == Phase::reconnecting;
    display.isBusy = phase == Phase::starting || phase == Phase::reconnecting || phase == Phase::suspending ||
                     phase == Phase::stopping;
    const std::string rule = sleepText(settings.idleSuspendMinutes);
    // Simulation returns early with its own detail, so cores and memory never appear there.
    if (simulation) {
        display.detail = L("This computer plays the virtual Mac");
        display.bannerDetail = L("Simulation mode · this computer plays the virtual Mac · {}", rule);
        return display;
    }
    if (display.isRunning)
        display.detail = L("macOS 27 · {} cores · {} GB", settings.cpuCount, settings.memoryGB);
    else
        display.detail =
            asleep ? L("macOS 27 · wakes when you open an app") : L("macOS 27 · starts when you open an app");
    display.bannerDetail = L("macOS 27 · {} cores · {} GB memory · {}", settings.cpuCount, settings.memoryGB, rule);
    return display;
}

std::string GuestDisplay::sleepText(std::int64_t minutes)
{
    // Zero or negative minutes, e.g. 0, mean never; 30 reads "after 30 min".
    if (minutes < 1)
        return L("never goes to sleep on its own");
    return L("goes to sleep after {} min without apps", minutes);
}

} // namespace amb
