/*
 * Finds restore images on disk and checks one the user picks before setup uses it. The folder
 * search runs on a worker, and its result lands in localImageCandidates only if the model still
 * exists. A chosen file goes through useLocalRestoreImage, which inspects it on a worker against
 * the catalog entry, if one was read, and reports progress into localImageCheck. While
 * localImageCheck holds a value or a download runs, no second check starts. A passed check sets
 * localImage and, outside Simulation, stands in for the download by setting restoreImageURL and
 * recording the download step as skipped.
 */
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "AmbVM/Catalog/IPSWCatalog.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "Ambrel/App/ProgressRelay.h"
#include "Ambrel/Session/ErrorText.h"

#include <sys/stat.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// The device of the path, or of its nearest existing parent folder.
std::optional<dev_t> volumeOf(fs::path path)
{
    // Passing an error code keeps fs::exists from throwing, so an unreadable path counts as absent
    // and the walk goes on upward.
    std::error_code error;
    // For "/Volumes/X/a/b" where only "/Volumes/X" exists, the loop stops at "/Volumes/X". A
    // relative path such as "a/b" can shrink to an empty path.
    while (path.has_relative_path() && !fs::exists(path, error))
        path = path.parent_path();
    struct stat info {};
    // An empty path, left over from a relative path walked to nothing, falls back to the device of
    // the root folder.
    if (::stat((path.empty() ? fs::path("/") : path).c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

} // namespace

bool AppModel::sameVolume(const fs::path& a, const fs::path& b)
{
    const auto first = volumeOf(a);
    const auto second = volumeOf(b);
    // Either device being unreadable gives false, so an unknown volume never counts as the same
    // one.
    return first && second && *first == *second;
}

std::string AppModel::checksumText(const LocalRestoreImageInfo::Checksum& checksum)
{
    switch (checksum.kind) {
    case LocalRestoreImageInfo::Checksum::Kind::verifiedCatalog:
        return L("checksum matches Apple’s ({})", checksum.algorithm);
    case LocalRestoreImageInfo::Checksum::Kind::verifiedSidecar:
        return L("checksum matches the one saved at download");
    case LocalRestoreImageInfo::Checksum::Kind::notAvailable:
        break;
    }
    // The notAvailable case, and any kind not named in the switch, end here.
    return L("no checksum published; the file’s contents were checked");
}

void AppModel::findLocalRestoreImages()
{
    startDetached(search(weak_from_this(), LocalRestoreImage::searchFolders(world_.programFolder, vmRoot(),
                                                                            Folders::home(), world_.volumeFolders)),
                  "look for restore images");
}

QCoro::Task<void> AppModel::search(std::weak_ptr<AppModel> weak, std::vector<fs::path> folders)
{
    // The worker lambda gets its own copy of the folder list.
    auto find = [folders] { return LocalRestoreImage::candidates(folders); };
    auto found = co_await background(find);
    // The model may be destroyed while the search runs; the result is then dropped.
    if (auto self = weak.lock())
        self->localImageCandidates.set(std::move(found));
}

void AppModel::chooseLocalRestoreImage()
{
    // Without a file picker hook nothing happens.
    if (!chooseRestoreImageFile)
        return;
    if (auto file = chooseRestoreImageFile())
        startDetached(useChosen(weak_from_this(), std::move(*file)), "use a restore image");
}

QCoro::Task<void> AppModel::useChosen(std::weak_ptr<AppModel> weak, fs::path file)
{
    if (auto self = weak.lock())
        (void)co_await self->useLocalRestoreImage(std::move(file));
}

QCoro::Task<bool> AppModel::useLocalRestoreImage(fs::path file)
{
    // localImageCheck holding any value, 0.0 included, means a check is already running, so this
    // returns false without touching any state.
    if (localImageCheck.get() || isDownloading.get())
        co_return false;
    // Holds the model alive across the awaits below.
    auto self = shared_from_this();
    // Setting 0.0 marks the check as running and blocks re-entry at the guard above.
    localImageCheck.set(0.0);
    std::vector<RestoreImageEntry> known;
    // The catalog entry, once read, is the only image offered to the inspection as a known one.
    if (catalogEntry.get())
        known.push_back(*catalogEntry.get());
    const Timestamp started = world_.clock->now();
    const bool simulation = isSimulation.get();
    std::weak_ptr<AppModel> weak = self;
    // Reports pass only while the check is still marked running and carry a fraction, so late
    // reports after localImageCheck is cleared are dropped.
    const auto relay = ProgressRelay::make([weak](std::optional<double> fraction) {
        if (auto model = weak.lock(); model && model->localImageCheck.get() && fraction)
            model->localImageCheck.set(fraction);
    });
    std::optional<LocalRestoreImageInfo> info;
    std::string problem;
    try {
        auto inspect = [file, known, simulation, relay] {
            return LocalRestoreImage::inspect(file, IPSWCatalog::pinnedMajor, known,
                                              simulation ? 0 : LocalRestoreImage::minimumBytes,
                                              [relay](double fraction) { relay->report(fraction); });
        };
        info = co_await background(inspect);
    } catch (...) {
        problem = errorText(std::current_exception());
    }
    // The relay is closed before the outcome is handled, so progress cannot land after
    // localImageCheck is cleared.
    relay->close();
    if (!info) {
        localImage.set(std::nullopt);
        fail(L("Ambrel can’t use this restore image: {}", problem));
        localImageCheck.set(std::nullopt);
        co_return false;
    }
    localImage.set(info);
    // In Simulation the image is shown but not made the restore image, and no download step is
    // recorded.
    if (!simulation) {
        restoreImageURL.set(file);
        downloadFraction.set(std::nullopt);
        record(SetupStep::Step::download, secondsSince(started), SetupStep::Status::skipped);
    }
    note("Restore image " + file.filename().string() + ": " + info->summary() + " — " + checksumText(info->checksum)
         + ".");
    localImageCheck.set(std::nullopt);
    co_return true;
}

} // namespace amb
