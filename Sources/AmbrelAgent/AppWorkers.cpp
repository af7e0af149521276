/*
 * Makes one process workspace from the window actions in `workers.ax` and `bundles`, stores it,
 * and hands the same instance to the app catalog; the install queue takes neither.
 */
#include "AmbrelAgent/AppWorkers.h"

#include "AmbAgent/Apps/AppInstallQueue.h"
#include "AmbAgent/Apps/GuestAppCatalog.h"
#include "AmbAgent/Apps/ProcessWorkspace.h"

namespace amb {

void addAppWorkers(AgentWorkers& workers, std::shared_ptr<RunningBundleTable> bundles)
{
    const auto workspace = ProcessWorkspace::make(workers.ax, {}, std::move(bundles));
    workers.workspace = workspace;
    workers.catalog = std::make_shared<GuestAppCatalog>(workspace);
    workers.installs = std::make_shared<AppInstallQueue>();
}

} // namespace amb
