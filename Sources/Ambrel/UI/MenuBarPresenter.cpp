/*
 * Turns the popover's inputs into Values in one pure pass: title and running flag from
 * GuestDisplay, the open kept apps, the memory figures, the sleep text and which commands apply.
 */
#include "Ambrel/UI/MenuBarPresenter.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Presentation/GuestDisplay.h"

#include <algorithm>

namespace amb::MenuBarPresenter {

std::string sleepText(std::int64_t minutes)
{
    if (minutes < 1)
        return L("never");
    return L("{} min without apps", minutes);
}

Values values(const Inputs& inputs)
{
    const auto display = GuestDisplay::make(inputs.phase, inputs.asleep, inputs.simulation, inputs.guestSettings);
    Values values;
    values.title = display.title;
    values.isRunning = display.isRunning;
    values.simulation = inputs.simulation;
    values.beta = inputs.beta;
    for (const auto& app : inputs.kept)
        if (inputs.running.contains(app.bundleID))
            values.openApps.push_back(app);
    values.scrolls = values.openApps.size() >= 4;
    values.guestGB = inputs.guestSettings.memoryGB;
    // Host bytes shifted right by 30 give whole gigabytes, floored and at least 1 so the share
    // below never divides by zero: 16 GiB gives 16, and 0 bytes gives 1.
    values.hostGB = std::max<std::int64_t>(std::int64_t(inputs.hostMemoryBytes >> 30), 1);
    // 8 GB of 16 fills 0.5; a guest larger than the host clamps to 1.
    values.memoryFill = std::clamp(double(values.guestGB) / double(values.hostGB), 0.0, 1.0);
    values.sleepText = sleepText(inputs.settings.idleSuspendMinutes);
    values.memoryAccessibility = L("Virtual Mac memory {} GB of {} GB. Sleeps after {}.", values.guestGB,
                                   values.hostGB, values.sleepText);
    // Sleep and stop apply only in the running and reconnecting phases.
    const bool sessionRunning =
        inputs.phase == GuestSession::Phase::running || inputs.phase == GuestSession::Phase::reconnecting;
    values.canSleep = sessionRunning;
    values.canStop = sessionRunning;
    // The debug window is never offered in a simulation, whatever the setting says.
    values.showDebugWindow = !inputs.simulation && inputs.settings.showDebugVMWindow;
    return values;
}

} // namespace amb::MenuBarPresenter
