// Keeping apps: each one staged in the shared folder, installed in the guest, given a launcher and recorded.
// The file work (staging, unstaging, building the launcher, the desktop's entry cache) runs on workers; the
// model is only touched here, on the main thread.
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/Launchers/DesktopEntry.h"
#include "Ambrel/Session/ErrorText.h"

#include <fmt/format.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Marks a keep run for its whole life, however it ends.
class KeepingScope {
public:
    explicit KeepingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~KeepingScope() { flag_ = false; }
    KeepingScope(const KeepingScope&) = delete;
    KeepingScope& operator=(const KeepingScope&) = delete;

private:
    bool& flag_;
};

} // namespace

void AppModel::fail(const std::string& text, std::vector<std::string> inserted)
{
    note(text);
    // Before the text: whoever observes `lastError` reads the inserted texts that belong to it.
    lastErrorInserted.set(std::move(inserted));
    lastError.set(text);
}

QCoro::Task<std::map<std::string, bool>> AppModel::migrate(std::vector<AppBundleInfo> apps)
{
    auto self = shared_from_this();
    std::map<std::string, bool> result;
    // A second run would interleave with this one and restage (or remove) the very folder it installs from.
    if (keeping_ || readOnly) {
        for (const auto& app : apps) {
            result[app.path] = false;
            fail(readOnly ? L("Could not keep {}: this run of Ambrel is read-only.", app.name)
                          : L("Could not keep {}: another keep is in progress.", app.name),
                 {app.name});
        }
        co_return result;
    }
    const KeepingScope scope(keeping_);
    std::vector<MigratedApp> kept;
    const MigrationPlanner planner {Folders::home(), backend()->sharedFolder()};
    ShimBuilder builder;
    builder.folder = ShimBuilder::defaultFolder();
    builder.shimExecutable = helperURL("AmbrelShim", world_);
    std::error_code error;
    if (fs::is_directory(world_.resources, error))
        builder.localizations = world_.resources;

    for (const auto& app : apps) {
        busy.set(L("Keeping {}…", app.name));
        auto record = co_await keepOne(app, planner, builder);
        result[app.path] = record.has_value();
        if (record)
            kept.push_back(std::move(*record));
    }

    busy.set(std::nullopt);
    selected.set({});
    offerDock(kept);
    co_return result;
}

QCoro::Task<std::optional<MigratedApp>> AppModel::keepOne(AppBundleInfo app, MigrationPlanner planner, ShimBuilder builder)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    MigrationPlan plan;
    std::string guestPath;
    fs::path launcher;
    try {
        // Planning sizes the whole bundle: a walk of thousands of files, kept off the main thread too.
        const bool allowNonIntel = isSimulation.get();
        auto planning = [planner, app, allowNonIntel] { return planner.plan(app, allowNonIntel); };
        plan = co_await background(planning);
        auto staging = [planner, plan] { planner.stage(plan); };
        co_await background(staging);
        GuestSession::StagedApp staged {plan.sharedAppPath(), plan.bundleID, plan.sharedPrefsPath(),
                                        plan.sharedSupportPath()};
        guestPath = co_await session_->install(staged);
        auto unstaging = [planner, plan] {
            try {
                planner.unstage(plan);
            } catch (const std::exception&) {
                // The next keep of the app stages it anew over what is left.
            }
        };
        co_await background(unstaging);
        auto building = [builder, app] { return builder.build(app); };
        launcher = co_await background(building);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(L("Could not keep {}: {}", app.name, errorText(failure)), {app.name, app.path});
        co_return std::nullopt;
    }

    auto registering = [desktop = world_.launcherDesktop,
                        folder = builder.desktopFolder.value_or(DesktopEntry::folder())] {
        if (desktop)
            desktop->registerEntries(folder);
    };
    co_await background(registering);

    MigratedApp record {plan.bundleID, app.name, app.path, guestPath, launcher.string(), world_.clock->now()};
    state.modify([&](PersistedState& s) {
        std::erase_if(s.migrated, [&](const MigratedApp& old) { return old.bundleID == record.bundleID; });
        s.migrated.push_back(record);
    });
    save();
    note(fmt::format("Migrated {} → guest {}; shim {}", app.name, guestPath, launcher.string()));
    versions.erase(app.path);
    co_return record;
}

void AppModel::migrateSelected()
{
    if (keeping_ || !scan.get())
        return;
    std::vector<AppBundleInfo> chosen;
    for (const auto& app : scan.get()->apps)
        if (selected->contains(app.path) && app.archClass != ArchClass::legacy32bit)
            chosen.push_back(app);
    if (chosen.empty())
        return;
    startDetached(discard(migrate(std::move(chosen))), "keep the selected apps");
}

QCoro::Task<void> AppModel::discard(QCoro::Task<std::map<std::string, bool>> run)
{
    co_await std::move(run);
}

} // namespace amb
