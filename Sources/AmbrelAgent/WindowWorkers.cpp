/*
 * Builds the guest's window workers over one shared X display: an EWMH window server feeds both
 * the window actions and the window list, and these, with the input injector, make up the input
 * path. One accessibility tree serves both the dialog text log and the menu reader.
 */
#include "AmbrelAgent/WindowWorkers.h"

#include "AmbAgent/DialogTextLog.h"
#include "AmbAgent/GuestInputPath.h"
#include "AmbAgent/TreeMenuReader.h"
#include "AmbAgent/WindowManagerAX.h"
#include "Platform/Atspi/AtspiTree.h"
#include "Platform/X11/EwmhWindowCommands.h"
#include "Platform/X11/EwmhWindowServer.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"

namespace amb {

void addWindowWorkers(AgentWorkers& workers, const AgentConfig& config, std::shared_ptr<EchoCounter> echo,
                      WindowTracker::Reactions streams,
                      ServerWindowList::RunningBundles bundles)
{
    const auto display = x11::XDisplay::shared();
    // Without a display it returns before any field of `workers` is written, so they keep whatever
    // they held.
    if (!display)
        return;
    const auto server = std::make_shared<x11::EwmhWindowServer>(display);
    const auto ax = std::make_shared<WindowManagerAX>(server, std::make_shared<x11::EwmhWindowCommands>(display));
    const auto tree = std::make_shared<AtspiTree>();

    ServerWindowList::Options listOptions;
    listOptions.bundles = std::move(bundles);
    const auto windows = std::make_shared<ServerWindowList>(server, std::move(listOptions));

    const auto injector = std::make_shared<InputInjector>(config.injectionMode, x11::posterFactory(display));
    const auto input = std::make_shared<GuestInputPath>(injector, std::move(echo), windows, ax);

    const auto dialogs = std::make_shared<DialogTextLog>(tree, DialogTextLog::defaultOptions());
    WindowTracker::Reactions reactions = std::move(streams);
    // Runs the dialog log ahead of the caller's own created reaction, which is moved into the
    // lambda and called only when it is set.
    reactions.created = [dialogs, more = std::move(reactions.created)](const GuestWindow& window) {
        dialogs->windowCreated(window);
        if (more)
            more(window);
    };
    // The service hands the poll its menu deadlines when it starts.
    workers.windowPoll = std::make_shared<WindowTracker>(windows, input->cache(), std::move(reactions), nullptr);
    workers.windows = windows;
    workers.input = input;
    workers.ax = ax;
    workers.menus = std::make_shared<TreeMenuReader>(tree);
}

} // namespace amb
