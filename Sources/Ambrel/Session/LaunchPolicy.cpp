/*
 * Makes two decisions for the launch path without touching session state. One chooses which of an
 * app's guest windows to show. The other decides whether a failed launch request counts as still
 * pending rather than failed.
 */
#include "Ambrel/Session/LaunchPolicy.h"

#include "AmbCore/Model/StandalonePanel.h"
#include "AmbStream/Transport/ControlError.h"

#include <algorithm>

namespace amb::LaunchPolicy {

// Keeps only on-screen windows and prefers layer 0, preserving their order. With none, it falls
// back to unattached panels that can stand alone. One layer-0 window plus a panel gives just the
// window.
std::vector<GuestWindow> windowsToShow(const std::vector<GuestWindow>& windows)
{
    std::vector<GuestWindow> onScreen;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(onScreen),
                 [](const GuestWindow& window) { return window.isOnScreen; });
    std::vector<GuestWindow> normal;
    std::copy_if(onScreen.begin(), onScreen.end(), std::back_inserter(normal),
                 [](const GuestWindow& window) { return window.layer == 0; });
    if (!normal.empty())
        return normal;
    std::vector<GuestWindow> panels;
    std::copy_if(onScreen.begin(), onScreen.end(), std::back_inserter(panels), [](const GuestWindow& window) {
        return !window.attachedTo && StandalonePanel::canStandAlone(window);
    });
    return panels;
}

// A null pointer gives false. Only a ControlError whose code is exactly "timeout" counts as
// pending.
bool isPending(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ControlError& control) {
        return control.info.code == "timeout";
    } catch (...) {
        return false;
    }
}

} // namespace amb::LaunchPolicy
