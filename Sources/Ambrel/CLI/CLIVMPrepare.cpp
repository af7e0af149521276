/*
 * Implements the commands that prepare a guest before it runs: installing the VM, finding or
 * checking local restore images, and staging the guest tools package in the shared folder. The
 * catalog read, the download, the image search and the staging each run through background. Their
 * exceptions are turned into text by errorText, so each command ends through result with an exit
 * code. createVM takes its image either from `--image`/`--ipsw` through the model's
 * useLocalRestoreImage, or from the catalog plus a download. It then writes the bundle's
 * configuration and installs.
 */
#include "Ambrel/CLI/CLIVM.h"

#include "AmbCore/Support/Folders.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbVM/Catalog/IPSWCatalog.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "AmbVM/SetupStaging.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/RestoreImagePlace.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/ProgressStep.h"
#include "Ambrel/Session/ErrorText.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace amb::CLIVM {
namespace fs = std::filesystem;
namespace {

using CLI::result;
using CLI::say;

// Returns the option's raw text, or nullopt when the option is absent. An option given last, with
// no argument after it, yields the empty string.
std::optional<std::string> value(const CLI::Options& options, const char* key)
{
    const auto found = options.values.find(key);
    return found == options.values.end() ? std::nullopt : std::optional(found->second);
}

// The model's reason for refusing an image, else the path given.
std::string refusal(const AppModel& model, const std::string& path)
{
    return "restore image refused: " + model.lastError.get().value_or(path);
}

// Reads the catalog through a copy of the client capped at 16 MiB (16 << 20 bytes), leaving the
// caller's limit untouched. It then selects the entry for the pinned major version and the virtual
// Mac model.
RestoreImageEntry selectFromCatalog(const HttpsGet& client)
{
    HttpsGet get = client;
    get.maxBytes = 16u << 20;
    const HttpsGet::Answer answer = get.get(IPSWCatalog::catalogURL().absoluteString());
    // The body's characters are viewed as bytes without copying; answer lives until select has
    // returned.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size());
    return IPSWCatalog::select(bytes, IPSWCatalog::pinnedMajor, IPSWCatalog::virtualMacModel);
}

struct Outcome {
    std::optional<fs::path> file;
    std::string error;
};

// Runs the world's download function through background, feeding progress into one ProgressStep
// shared by the lambda copies. A thrown error leaves file empty and fills error.
QCoro::Task<Outcome> downloadImage(std::shared_ptr<AppModel> model, RestoreImageEntry entry)
{
    const auto step = std::make_shared<ProgressStep>("DOWNLOAD", &say);
    auto fetch = [download = model->world().downloadImage, entry, folder = model->restoreImagesFolder(), step] {
        return download(entry, folder, true,
                        [step](std::int64_t written, std::int64_t expected) { step->download(written, expected); });
    };
    Outcome outcome;
    try {
        outcome.file = co_await background(fetch);
    } catch (...) {
        outcome.error = errorText(std::current_exception());
    }
    co_return outcome;
}

} // namespace

// An installed bundle returns 0 without changes. The exit codes are 2 for a memory size out of
// range, 3 when a catalog download lacks `--yes-download`, and 1 for other failures.
QCoro::Task<int> createVM(std::shared_ptr<AppModel> model, CLI::Options options)
{
    if (const auto refused = CLI::needsAppleSilicon(*model))
        co_return *refused;
    const fs::path root = model->vmRoot();
    const VMBundle bundle = VMBundle::named(AppModel::vmName, root);
    if (bundle.isInstalled())
        co_return result(0, "VM already installed at " + bundle.url().string());
    // The byte count must fit the configuration, and the host must keep memory for itself.
    const auto hostGB = static_cast<std::int64_t>(model->host->memoryBytes / VMConfigSpec::gib);
    // For example, a 16 GiB host allows at most 12 GB, while an 8 GiB or smaller host allows 4,
    // the floor.
    const std::int64_t mostGB = std::max<std::int64_t>(4, hostGB - 4);
    // Requests below 4 are raised to 4 rather than refused, so only values that are too large
    // fail.
    const std::int64_t memoryGB = std::max<std::int64_t>(4, options.integer("memory-gb", 6));
    if (memoryGB > mostGB)
        co_return result(2, fmt::format("--memory-gb must be between 4 and {} on this computer", mostGB));
    // Values below 2 CPUs are raised to 2; no upper bound is checked here.
    const std::int64_t cpus = std::max<std::int64_t>(2, options.integer("cpus", 4));

    fs::path image;
    // `--image` wins over `--ipsw` when both are given.
    if (const auto local = value(options, "image") ? value(options, "image") : value(options, "ipsw")) {
        const bool accepted = co_await model->useLocalRestoreImage(fs::path(*local));
        const auto& info = model->localImage.get();
        if (!accepted || !info)
            co_return result(1, refusal(*model, *local));
        say("RESTORE_IMAGE: local " + info->summary() + " · " + AppModel::checksumText(info->checksum));
        image = *local;
    } else {
        std::optional<RestoreImageEntry> entry;
        std::string problem;
        try {
            auto read = [client = model->world().get] { return selectFromCatalog(client); };
            entry = co_await background(read);
        } catch (...) {
            problem = errorText(std::current_exception());
        }
        if (!entry)
            co_return result(1, "could not read Apple's catalog: " + problem);
        say(fmt::format("RESTORE_IMAGE: macOS {} ({}) {}", entry->productVersion, entry->buildVersion,
                        entry->firmwareURL.absoluteString()));
        // The entry is printed before the consent check, so a run without `--yes-download` shows
        // what would be downloaded.
        if (!options.has("yes-download"))
            co_return result(3, "would download the restore image above from Apple (~15–30 GB); rerun with --yes-download");
        const Outcome downloaded = co_await downloadImage(model, *entry);
        if (!downloaded.file)
            co_return result(1, "download failed: " + downloaded.error);
        image = *downloaded.file;
    }

    // The shared folder is "Shared" beside the VM root; for example, root /a/VMs gives /a/Shared.
    const VMConfigSpec config(std::string(AppModel::vmName), cpus, static_cast<std::uint64_t>(memoryGB) * VMConfigSpec::gib,
                              VMConfigSpec::defaultDiskBytes, 1920, 1200, 144, (root.parent_path() / "Shared").string(),
                              std::nullopt, 10, model->world().clock->now());
    try {
        // An existing but uninstalled bundle only gets its configuration rewritten, so a failed
        // install can be rerun with new sizes.
        if (bundle.exists())
            bundle.writeConfig(config);
        else
            bundle.create(config);
        const auto machine = std::dynamic_pointer_cast<VMGuestBackend>(model->world().virtualMac(bundle));
        // A backend that is not a VMGuestBackend is raised as an exception so it reaches the same
        // catch and exit code 1.
        if (!machine)
            throw std::runtime_error(VMGuestBackend::unsupportedMessage());
        ProgressStep step("INSTALL", &say);
        machine->install(image, [&step](double fraction) { step.install(fraction); });
    } catch (...) {
        co_return result(1, "install failed: " + errorText(std::current_exception()));
    }
    // Clears the persisted guest setup record and saves it, so setup progress recorded before this
    // install is not kept for the new VM.
    model->state.modify([](PersistedState& s) { s.guestSetup = GuestSetupRecord {}; });
    model->save();
    co_return result(0, "VM installed at " + bundle.url().string() + " — next: Ambrel --cli start --setup");
}

// With no option, or with `--find`, it lists candidate files. With `--check` it checks one file,
// and lists first only when `--find` is also given.
QCoro::Task<int> restoreImage(std::shared_ptr<AppModel> model, CLI::Options options)
{
    const bool check = options.has("check");
    if (!check || options.has("find")) {
        const auto& world = model->world();
        auto find = [folders = LocalRestoreImage::searchFolders(world.programFolder, model->vmRoot(), Folders::home(),
                                                                world.volumeFolders)] {
            return LocalRestoreImage::candidates(folders);
        };
        const auto files = co_await background(find);
        for (const fs::path& file : files)
            say("FOUND: " + file.string() + " (" + RestoreImagePlace::whereText(file, world.volumeFolders, Folders::home())
                + ")");
        if (!check)
            co_return result(0, fmt::format("{} restore image file(s) found", files.size()));
    }
    // Reached only when `--check` is present, so the value exists; given without a following
    // argument, it is empty.
    const std::string path = *value(options, "check");
    const auto began = std::chrono::steady_clock::now();
    const bool accepted = co_await model->useLocalRestoreImage(fs::path(path));
    const auto& info = model->localImage.get();
    if (!accepted || !info)
        co_return result(1, refusal(*model, path));
    say("IMAGE: " + info->summary());
    say("CHECKSUM: " + AppModel::checksumText(info->checksum));
    // The verdict stays one of these two texts unless the image info carries a vzBuild.
    std::string verdict = model->isSimulation.get() ? "not asked (Simulation)" : "not available on this computer";
    if (info->vzBuild)
        verdict = "loads it (build " + *info->vzBuild + ")";
    say("VIRTUALIZATION: " + verdict);
    // True when the model's restore image URL equals this path as filesystem paths compare, with
    // no resolving.
    const bool used = model->restoreImageURL.get() == std::optional(fs::path(path));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    say(fmt::format("USED_FOR_INSTALL: {} · {} s", used ? "true" : "false", seconds.count()));
    co_return result(0, "restore image OK: " + info->summary());
}

// Copies the bundled package into the backend's shared folder through background. A missing
// package or a staging error gives exit code 1.
QCoro::Task<int> installGuestTools(std::shared_ptr<AppModel> model)
{
    const auto package = SetupStaging::bundledGuestTools(model->world().resources);
    if (!package)
        co_return result(1, "Ambrel Guest Tools.pkg missing from the app bundle");
    const fs::path share = model->backend()->sharedFolder();
    std::optional<fs::path> staged;
    std::string problem;
    try {
        auto stage = [file = *package, share] { return SetupStaging::stageGuestTools(file, share); };
        staged = co_await background(stage);
    } catch (...) {
        problem = errorText(std::current_exception());
    }
    if (!staged)
        co_return result(1, "could not stage Guest Tools: " + problem);
    say("GUEST_TOOLS: " + staged->string());
    co_return result(0, "in the guest: Finder → My Shared Files → double-click “Ambrel Guest Tools”");
}

} // namespace amb::CLIVM
