#include "Ambrel/Launchers/LauncherSigner.h"

#include "Ambrel/Launchers/ShimError.h"
#include "AmbCore/Support/ProcessRunner.h"

#include <chrono>

namespace amb {

void ToolSigner::sign(const std::filesystem::path& bundle) const
{
    SpawnOptions options(tool_, {"--force", "--sign", "-", "--timestamp=none", bundle.string()});
    options.inheritInput = false;
    // Signing a launcher takes moments; a tool that hangs for an hour has failed.
    const ProcessResult result = ProcessRunner::run(std::move(options), std::chrono::hours(1));
    if (!result.status.succeeded() || result.timedOut)
        throw ShimError::signFailed(result.errors);
}

} // namespace amb
