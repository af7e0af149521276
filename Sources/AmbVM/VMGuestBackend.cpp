/*
 * Runs one bundle's virtual Mac through a VirtualMachineDriver and turns the driver's failures
 * into BackendError. start reads config.json, fits it to the wanted resources, resumes from saved
 * state or starts fresh, and then waits for the agent and keeps its link. suspend saves state
 * before stopping, and the next launch uses that state up. lock_ guards the agent link, the user's
 * folders and the resource source, which other threads may change. Without a driver, calls refuse
 * with unsupportedHost or answer as for a machine that is not running.
 */
#include "AmbVM/VMGuestBackend.h"

#include "AmbCore/Migration/SafePaths.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/BackendError.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/WireConnection.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Runs one call into the virtual machine; its failures reach callers as BackendError::failed with their text.
template <class F>
auto machineCall(F&& call)
{
    // A BackendError passes through as it is, so its kind (notInstalled, unsupportedHost) is not
    // flattened into failed.
    try {
        return call();
    } catch (const BackendError&) {
        throw;
    } catch (const Error& error) {
        // Error supplies its text through description(), other exceptions through what(); anything
        // not derived from std::exception passes through untouched.
        throw BackendError::failed(error.description());
    } catch (const std::exception& error) {
        throw BackendError::failed(error.what());
    }
}

void report(const GuestBackend::Progress& progress, const std::string& text)
{
    // An empty progress callback is allowed and simply gets nothing.
    if (progress)
        progress(text);
}

} // namespace

std::string VMGuestBackend::unsupportedMessage()
{
    return L("This computer can’t run the Ambrel virtual Mac, which needs a Mac with Apple silicon; Simulation "
             "mode lets you try the flow.");
}

VMGuestBackend::VMGuestBackend(VMBundle bundle, std::shared_ptr<MainThreadExecutor> mainThread)
    : VMGuestBackend(std::move(bundle), Platform {}, std::move(mainThread))
{
}

VMGuestBackend::VMGuestBackend(VMBundle bundle, Platform platform, std::shared_ptr<MainThreadExecutor> mainThread)
    : bundle_(std::move(bundle)),
      platform_(std::move(platform)),
      mainThread_(mainThread ? std::move(mainThread) : MainThreadExecutor::callingThread())
{
}

VMGuestBackend::~VMGuestBackend()
{
    // Closes the agent link and stops the machine, so a running virtual Mac does not outlive its
    // backend.
    if (platform_.driver)
        stop();
}

void VMGuestBackend::requireDriver() const
{
    if (!platform_.driver)
        throw BackendError::unsupportedHost(unsupportedMessage());
}

std::string VMGuestBackend::displayName() const
{
    return platform_.driver ? L("Virtual Mac") : L("Virtual Mac (needs Apple silicon)");
}

std::vector<SharedFolder> VMGuestBackend::sharedEntries() const
{
    if (!platform_.driver)
        return {};
    // The application's own share always comes first, with its path resolved; the user's folders
    // follow, copied under the lock.
    std::vector<SharedFolder> entries {
        {std::string(SharedFolders::ambrelEntryName), SafePaths::resolvedPath(sharedFolder().string())}};
    std::lock_guard guard(lock_);
    entries.insert(entries.end(), userFolders_.begin(), userFolders_.end());
    return entries;
}

void VMGuestBackend::setUserFolders(std::vector<SharedFolder> folders)
{
    if (!platform_.driver)
        return;
    std::lock_guard guard(lock_);
    userFolders_ = std::move(folders);
}

std::optional<std::string> VMGuestBackend::guestPath(const fs::path& host) const
{
    if (!platform_.driver)
        return std::nullopt;
    // sharedEntries takes lock_ itself, so none is held here.
    return SharedFolders::guestPath(host, sharedEntries());
}

bool VMGuestBackend::isRunning() const { return platform_.driver && platform_.driver->isRunning(); }

std::shared_ptr<VirtualMachineView> VMGuestBackend::debugView() const
{
    return platform_.driver ? platform_.driver->screenView() : nullptr;
}

void VMGuestBackend::setDesiredResources(DesiredResourcesSource source)
{
    std::lock_guard guard(lock_);
    desiredResources_ = std::move(source);
}

VMGuestBackend::DesiredResourcesSource VMGuestBackend::desiredResources() const
{
    std::lock_guard guard(lock_);
    // Returns a copy, so fittedConfig calls the source without lock_ held.
    return desiredResources_;
}

VMConfigSpec VMGuestBackend::fittedConfig(const VMConfigSpec& config) const
{
    const DesiredResourcesSource source = desiredResources();
    if (!source)
        return config;
    const DesiredResources wanted = source();
    // An injected host figure takes precedence; otherwise the figures are measured from the home
    // folder at each start.
    const HostCapabilities host =
        platform_.host ? platform_.host() : HostCapabilities::current(Folders::home());
    return config.applyingResources(wanted.cpuCount, wanted.memoryGB, host.cpuCount, host.memoryBytes);
}

void VMGuestBackend::launch(const Progress& progress, bool showScreen)
{
    // A missing or malformed config.json surfaces as BackendError::failed.
    const VMConfigSpec config = machineCall([&] { return bundle_.readConfig(); });
    // One Machine description serves both the resume attempt and a fresh start.
    const VirtualMachineDriver::Machine machine {bundle_, fittedConfig(config), sharedEntries(), showScreen};
    VirtualMachineDriver& driver = *platform_.driver;

    if (bundle_.hasSavedState()) {
        report(progress, L("Resuming the virtual Mac…"));
        try {
            driver.start(machine, bundle_.saveState());
            // The state is used up: resuming from it again would bring back a past moment.
            std::error_code ignored;
            // Removal errors are ignored, since the machine is already running.
            fs::remove(bundle_.saveState(), ignored);
            return;
        } catch (const std::exception& error) {
            // A state the machine cannot take back (say, after a change of CPUs or memory) would block every
            // later start: drop it and start afresh.
            log_.error("resuming from the saved state failed ({}); starting afresh", error.what());
            std::error_code ignored;
            fs::remove(bundle_.saveState(), ignored);
        }
    }
    report(progress, L("Starting the virtual Mac…"));
    // Reached when there is no saved state or resuming from it failed.
    machineCall([&] { driver.start(machine, std::nullopt); });
}

std::shared_ptr<AgentLink> VMGuestBackend::start(const Progress& progress)
{
    requireDriver();
    {
        std::lock_guard guard(lock_);
        // The link is reused only while its connection is open and the machine runs; otherwise a
        // new link is made below.
        if (link_ && !link_->control()->connection()->isClosed() && platform_.driver->isRunning())
            return link_;
    }
    // Checked after reusing a link, so a live machine is returned even if its marker has since
    // gone.
    if (!bundle_.isInstalled())
        throw BackendError::notInstalled();
    // A machine that is already running is not relaunched; only the agent wait follows.
    if (!platform_.driver->isRunning())
        launch(progress, false);
    report(progress, L("Waiting for Ambrel’s agent in the virtual Mac…"));
    auto link = waitForAgent(platform_.agentTimeout);
    report(progress, L("The virtual Mac is ready."));
    return link;
}

void VMGuestBackend::bootForSetup(const std::optional<fs::path>& guestToolsPackage, const Progress& progress)
{
    requireDriver();
    if (!bundle_.isInstalled())
        throw BackendError::notInstalled();
    // In the share before the guest's desktop appears, where the set-up guide sends the user.
    if (guestToolsPackage && platform_.stageGuestTools)
        platform_.stageGuestTools(*guestToolsPackage, sharedFolder());
    if (!platform_.driver->isRunning())
        launch(progress, true);
}

std::shared_ptr<AgentLink> VMGuestBackend::waitForAgent(std::chrono::duration<double> timeout)
{
    requireDriver();
    if (!platform_.driver->isRunning())
        throw BackendError::failed(L("The virtual Mac isn’t running."));
    // A null link means the time ran out.
    auto link = machineCall([&] { return platform_.driver->waitForAgent(timeout); });
    if (!link)
        throw BackendError::failed(L("Ambrel’s agent didn’t connect to the virtual Mac in time."));
    std::lock_guard guard(lock_);
    // Replaces any earlier link without closing it.
    link_ = link;
    return link;
}

void VMGuestBackend::closeLink()
{
    std::shared_ptr<AgentLink> link;
    {
        std::lock_guard guard(lock_);
        // The link is taken out under the lock and closed outside it; a second closeLink finds
        // nothing to close.
        link.swap(link_);
    }
    if (link)
        link->close();
}

void VMGuestBackend::suspend()
{
    requireDriver();
    // A machine that is not running leaves no saved state.
    if (!platform_.driver->isRunning())
        return;
    // The state is saved first: if saving throws, the machine keeps running and the link stays
    // open.
    machineCall([&] { platform_.driver->saveState(bundle_.saveState()); });
    closeLink();
    platform_.driver->stop();
}

void VMGuestBackend::stop()
{
    if (!platform_.driver)
        return;
    closeLink();
    platform_.driver->stop();
}

void VMGuestBackend::install(const fs::path& restoreImage, const InstallProgress& progress)
{
    // The whole installation, including the checks, runs on the main thread, and the caller waits
    // for it.
    mainThread_->runAndWait([&] {
        requireDriver();
        const VMConfigSpec config = machineCall([&] { return bundle_.readConfig(); });
        // A bundle being reinstalled is not installed until this installation has finished.
        std::error_code ec;
        // A marker that is already missing is not an error, since fs::remove reports it through
        // its return value and leaves ec clear.
        fs::remove(bundle_.installedMarker(), ec);
        if (ec)
            throw BackendError::failed(ec.message());

        const auto forward = [&progress](double fraction) {
            // NaN and infinities are dropped; 1.02 arrives as 1.0.
            if (progress && std::isfinite(fraction))
                progress(std::clamp(fraction, 0.0, 1.0));
        };
        machineCall([&] { platform_.driver->install(bundle_, config, restoreImage, forward); });
        std::error_code missing;
        // A missing hardware model means the installation produced no usable machine, even though
        // the driver returned normally.
        if (!fs::exists(bundle_.hardwareModel(), missing))
            throw BackendError::failed(L("macOS couldn’t be installed in the virtual Mac."));
        // The empty marker is written last, so the bundle counts as installed only after every
        // step above has succeeded.
        machineCall([&] { writeFileAtomically(bundle_.installedMarker(), ""); });
    });
}

} // namespace amb
