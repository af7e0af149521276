/*
 * Gets a macOS restore image and installs it into the virtual Mac. fetchCatalog first asks the
 * content-download service for an image and falls back to Apple's catalog, setting catalogEntry.
 * downloadRestoreImage then fetches that entry into the restore-images folder, and installVM hands
 * restoreImageURL to the VM backend. Before starting, download and install both re-measure the
 * host and check disk space, where an image on the virtual Macs' volume adds its size to the free
 * space. Each long step runs detached with only a weak model reference, and the download and
 * install record their setup step with its duration.
 */
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "AmbVM/Catalog/IPSWCatalog.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/App/ContentDownloads.h"
#include "Ambrel/App/ProgressRelay.h"
#include "Ambrel/Session/ErrorText.h"

#include <sys/stat.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// The space the file takes on disk; nothing when it cannot be read.
std::uint64_t allocatedBytes(const fs::path& file)
{
    struct stat info {};
    // A failed stat or a negative block count gives 0, which means no allowance.
    if (::stat(file.c_str(), &info) != 0 || info.st_blocks < 0)
        return 0;
    // st_blocks counts 512-byte units, so 2048 blocks give 1,048,576 bytes.
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// Runs the install of a virtual Mac while the session may not suspend; progress never lowers a finished 1.
QCoro::Task<bool> installInto(std::shared_ptr<VMGuestBackend> machine, fs::path image, std::weak_ptr<AppModel> weak)
{
    // Once installFraction reaches 1, later reports cannot lower it.
    machine->install(image, [weak](double fraction) {
        if (auto model = weak.lock(); model && model->installFraction.get() != std::optional(1.0))
            model->installFraction.set(fraction);
    });
    // True whenever install returns without throwing; a throw reaches the caller's catch.
    co_return true;
}

} // namespace

bool AppModel::diskRuleAllows(std::uint64_t freeBytes, std::uint64_t imageAllowance, bool overrideGiven)
{
    // This is a saturating add: free = UINT64_MAX−10 with an allowance of 20 gives UINT64_MAX
    // instead of wrapping to 9.
    const std::uint64_t available = freeBytes > UINT64_MAX - imageAllowance ? UINT64_MAX : freeBytes + imageAllowance;
    // Enough for full setup passes without the override. Between minimumFreeBytes and
    // setupFreeBytes it passes only with the override, and below the minimum it never passes.
    if (available >= setupFreeBytes)
        return true;
    return available >= minimumFreeBytes && overrideGiven;
}

bool AppModel::diskSpaceAllowsSetup() const
{
    std::uint64_t allowance = 0;
    // An image on another volume, or none at all, adds nothing.
    if (const auto& image = restoreImageURL.get(); image && sameVolume(*image, vmRoot()))
        allowance = allocatedBytes(*image);
    return diskRuleAllows(host->freeDiskBytes, allowance, diskSpaceOverride.get());
}

std::string AppModel::diskSpaceMessage() const
{
    return L("Ambrel needs about 80 GB free for the virtual Mac; this computer has {} GB free. Free up space, then try "
             "again.",
             host->freeDiskBytes / VMConfigSpec::gib);
}

// The volume of the virtual Macs, which `AMBREL_VM_ROOT` or a setting may place away from the home folder.
void AppModel::measureHost() { host.set(hostFor(world_, vmRoot())); }

bool AppModel::checkDiskSpace()
{
    // Re-measures first, so the decision uses the current free space.
    measureHost();
    if (diskSpaceAllowsSetup())
        return true;
    fail(diskSpaceMessage());
    return false;
}

fs::path AppModel::restoreImagesFolder() const { return VMBundle::restoreImagesFolder(vmRoot()); }

void AppModel::fetchCatalog()
{
    busy.set(L("Reading Apple’s macOS catalog…"));
    startDetached(readCatalog(weak_from_this()), "read Apple's catalog");
}

QCoro::Task<void> AppModel::readCatalog(std::weak_ptr<AppModel> weak)
{
    std::optional<RestoreImageEntry> recommended;
    std::shared_ptr<ContentDownloads> content;
    HttpsGet client;
    // The service and HTTP client are taken under a short lock, so the rest of the work needs no
    // model.
    if (auto self = weak.lock()) {
        content = self->contentDownloads();
        client = self->world_.get;
    }
    // An image from the server wins; Apple's catalog is read only when there is none.
    if (content)
        recommended = co_await content->serverRestoreImage();
    if (recommended) {
        if (auto self = weak.lock()) {
            self->catalogEntry.set(std::move(recommended));
            self->busy.set(std::nullopt);
        }
        co_return;
    }
    std::optional<RestoreImageEntry> entry;
    std::string problem;
    try {
        // Caps the catalog response at 16 MiB (16 << 20 = 16,777,216 bytes).
        client.maxBytes = 16u << 20;
        auto read = [client] {
            const HttpsGet::Answer answer = client.get(IPSWCatalog::catalogURL().absoluteString());
            // The body's characters are viewed as bytes without copying.
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size());
            return IPSWCatalog::select(bytes, IPSWCatalog::pinnedMajor, IPSWCatalog::virtualMacModel);
        };
        entry = co_await background(read);
    } catch (...) {
        problem = errorText(std::current_exception());
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (entry)
        self->catalogEntry.set(std::move(entry));
    else
        self->fail(L("Could not read Apple’s macOS catalog: {}", problem));
    // busy is cleared on success and on failure alike, but only while the model exists.
    self->busy.set(std::nullopt);
}

void AppModel::downloadRestoreImage()
{
    // Refuses without a catalog entry or consent, while a download or local check runs, or once an
    // image is already chosen.
    if (!catalogEntry.get() || !downloadConsent.get() || isDownloading.get() || localImageCheck.get()
        || restoreImageURL.get())
        return;
    if (!checkDiskSpace())
        return;
    // Both values are set before the detached start, so a second call is refused at once.
    downloadFraction.set(0.0);
    isDownloading.set(true);
    startDetached(download(weak_from_this(), *catalogEntry.get(), restoreImagesFolder()), "download the restore image");
}

QCoro::Task<void> AppModel::download(std::weak_ptr<AppModel> weak, RestoreImageEntry entry, fs::path folder)
{
    Timestamp started;
    bool confirmed = false;
    decltype(AppWorld::downloadImage) fetch;
    if (auto self = weak.lock()) {
        started = self->world_.clock->now();
        confirmed = self->downloadConsent.get();
        fetch = self->world_.downloadImage;
    } else {
        co_return;
    }
    const auto relay = ProgressRelay::make([weak](std::optional<double> fraction) {
        // Reports stop once restoreImageURL is set, for example by a local image chosen during the
        // download.
        if (auto self = weak.lock(); self && !self->restoreImageURL.get())
            self->downloadFraction.set(fraction);
    });
    std::optional<fs::path> file;
    std::string problem;
    try {
        auto work = [fetch, entry, folder, confirmed, relay] {
            return fetch(entry, folder, confirmed, [relay](std::int64_t written, std::int64_t expected) {
                // An unknown total (expected ≤ 0) gives no fraction; 50 of 200 bytes gives 0.25.
                relay->report(expected > 0 ? std::optional(double(written) / double(expected)) : std::nullopt);
            });
        };
        file = co_await background(work);
    } catch (...) {
        problem = errorText(std::current_exception());
    }
    relay->close();
    auto self = weak.lock();
    if (!self)
        co_return;
    if (file) {
        self->restoreImageURL.set(file);
        self->downloadFraction.set(1.0);
        self->record(SetupStep::Step::download, self->secondsSince(started));
        self->note("Downloaded macOS " + entry.productVersion + " from Apple.");
    } else {
        self->downloadFraction.set(std::nullopt);
        self->record(SetupStep::Step::download, self->secondsSince(started), SetupStep::Status::fail, "download_failed");
        self->fail(L("Download failed: {}", problem));
    }
    // The flag is cleared only while the model exists.
    self->isDownloading.set(false);
}

void AppModel::installVM()
{
    const auto& image = restoreImageURL.get();
    // Requires an image, no install already running, and a real VM backend that is not in
    // simulation.
    if (!image || installing_ || !std::dynamic_pointer_cast<VMGuestBackend>(backend()) || backend()->isSimulation())
        return;
    if (!checkDiskSpace())
        return;
    // Set before the detached start, so a repeat call returns at the guard.
    installing_ = true;
    installFraction.set(0.0);
    startDetached(install(weak_from_this(), *image), "install macOS");
}

QCoro::Task<void> AppModel::install(std::weak_ptr<AppModel> weak, fs::path image)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    const Timestamp started = self->world_.clock->now();
    const auto machine = std::dynamic_pointer_cast<VMGuestBackend>(self->backend());
    std::string problem;
    bool installed = false;
    try {
        // The backend is checked again because it may have changed since installVM checked it.
        if (!machine)
            throw std::runtime_error(VMGuestBackend::unsupportedMessage());
        std::function<QCoro::Task<bool>()> work = [machine, image, weak] { return installInto(machine, image, weak); };
        installed = co_await self->session_->withBusy(work);
    } catch (...) {
        problem = errorText(std::current_exception());
    }
    // Cleared on both outcomes, before either is handled.
    self->installing_ = false;
    if (installed) {
        self->installFraction.set(1.0);
        self->record(SetupStep::Step::install, self->secondsSince(started));
        // A new install starts the guest setup record from empty.
        self->state.modify([](PersistedState& s) { s.guestSetup = GuestSetupRecord {}; });
        self->save();
        self->refreshVM();
        self->note("macOS installed in the virtual Mac. Next: its one-time setup (Virtual Mac → Start the virtual Mac "
                   "for setup).");
    } else {
        self->installFraction.set(std::nullopt);
        self->record(SetupStep::Step::install, self->secondsSince(started), SetupStep::Status::fail, "install_failed");
        self->fail(L("Install failed: {}", problem));
    }
}

} // namespace amb
