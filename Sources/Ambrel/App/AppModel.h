#pragma once

#include "AmbCore/Compat/CompatDatabase.h"
#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Diagnostics/SetupStep.h"
#include "AmbCore/Migration/MigrationPlanner.h"
#include "AmbCore/Migration/SharedFolders.h"
#include "AmbCore/Model/GuestSetupStep.h"
#include "AmbCore/Model/PersistedState.h"
#include "AmbCore/Model/StateStore.h"
#include "AmbCore/Scanner/AppScanner.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Wire/AgentStatus.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "AmbVM/HostCapabilities.h"
#include "AmbVM/LocalImages/LocalRestoreImageInfo.h"
#include "AmbVM/VMBundle.h"
#include "AmbVM/VMConfigSpec.h"
#include "Ambrel/App/AppWorld.h"
#include "Ambrel/App/ContentDownloads.h"
#include "Ambrel/App/Published.h"
#include "Ambrel/App/ReportPreset.h"
#include "Ambrel/App/ScanSummary.h"
#include "Ambrel/App/UninstallPlan.h"
#include "Ambrel/Launchers/ShimBuilder.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Sharing/OutsideQuestion.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace amb {

class BetaModel;
class ShareQuarantine;
class UpdateController;

// The one long-lived root of the application: the persisted state in memory, what the screens show, and the
// objects that do the work (the state store and the guest session with its backend). Main thread only. Made
// with `create`, which runs the whole start-up; callbacks it installs hold it weakly.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    static constexpr std::size_t maxLogLines = 200;
    static constexpr std::string_view vmName = "Ambrel";

    static std::shared_ptr<AppModel> create(AppWorld world);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Published, in the order the screens list them.
    Published<PersistedState> state;
    Published<HostCapabilities> host;
    Published<std::optional<AppScanner::Report>> scan;
    Published<std::set<std::string>> selected;
    Published<bool> showAllApps {false};
    Published<std::optional<std::string>> busy;
    Published<std::vector<std::string>> log;
    Published<std::optional<RestoreImageEntry>> catalogEntry;
    Published<std::optional<double>> downloadFraction;
    Published<std::optional<double>> installFraction;
    Published<bool> downloadConsent {false};
    Published<bool> diskSpaceOverride {false};
    Published<std::vector<MigratedApp>> dockOffer;
    // Asks the main window for the problem-report sheet; emptied when the sheet closes.
    Published<std::optional<ReportPreset>> reportPreset;
    Published<std::optional<std::filesystem::path>> restoreImageURL;
    Published<std::vector<std::filesystem::path>> localImageCandidates;
    Published<std::optional<LocalRestoreImageInfo>> localImage;
    Published<std::optional<double>> localImageCheck;
    Published<std::optional<std::string>> lastError;
    // The outside texts (app names, paths) inserted into `lastError`, so its wording is chosen on the rest.
    Published<std::vector<std::string>> lastErrorInserted;
    Published<bool> vmInstalled {false};
    Published<std::optional<VMConfigSpec>> vmSpec;
    Published<bool> isDownloading {false};
    Published<CompatDatabase> compat;
    Published<std::optional<std::string>> guestToolsUpdate;
    Published<std::map<std::string, CompatVerdict>> verdicts;
    Published<std::map<std::string, CompatGroup>> groups;
    Published<std::optional<AgentStatus>> agentStatus;
    Published<bool> isSimulation {false};

    // Review mode: `save` writes nothing and the flows that check it skip their effects.
    bool readOnly = false;
    // The state file exists but could not be read at creation: it is never overwritten in this run.
    bool stateReadFailed() const { return stateReadFailed_; }
    // Another process writes the state file (Ambrel is open): nothing is saved in this run.
    bool stateLockedOut() const { return !stateWriter_; }
    std::map<std::string, std::string> versions;
    // Shows the virtual Mac's own window; set by the program once launch finishes, or by the test command line.
    std::function<void()> showGuestWindow;
    bool askingAboutFolders = false;
    // Ends the application through its normal quit path; set by the program.
    std::function<void()> quitApplication;
    // The update check, made at start; without an updater when this build offers no updates.
    std::shared_ptr<UpdateController> updates;

    const AppWorld& world() const { return world_; }
    const StateStore& store() const { return store_; }
    const std::shared_ptr<GuestSession>& session() const { return session_; }
    // The beta program, made at start and kept for the life of the model.
    const std::shared_ptr<BetaModel>& beta() const { return beta_; }
    // The backend the session runs now.
    std::shared_ptr<GuestBackend> backend() const;
    const CompatDatabase& bundledCompat() const { return bundledCompat_; }

    // Writes `state` unless forbidden; reports only through the log.
    void save();
    // Appends one line to `log` (the newest 200 are kept) and to the program's log.
    void note(const std::string& line);

    // Backend choice and Simulation mode.
    static std::shared_ptr<GuestBackend> makeBackend(const AmbrelSettings& settings,
                                                     const std::optional<StateStore>& settingsStore,
                                                     const AppWorld& world);
    static std::shared_ptr<GuestBackend> simulated(const AppWorld& world);
    static std::filesystem::path helperURL(std::string_view name, const AppWorld& world);
    // The default configuration of a new virtual Mac; memory is kept within 4 GB … host GB − 4.
    static VMConfigSpec defaultConfig(const AmbrelSettings& settings, const std::filesystem::path& vmRoot,
                                      const HostCapabilities& host, Timestamp now);
    std::filesystem::path vmRoot() const;
    void refreshVM();
    AmbrelSettings guestSettings() const;
    // Switches Simulation mode; the backend swap finishes later (the newest call's backend wins).
    void setSimulation(bool wanted);

    // Owner-only permissions for the data folders Ambrel made, never through a link.
    static void lockDownFolders();

    // The restore image and the install of macOS. Each operation checks its own preconditions, returns at once
    // and reports a failure only through the log and `lastError`.
    static constexpr std::uint64_t setupFreeBytes = std::uint64_t(HostCapabilities::requiredFreeGB) << 30;
    static constexpr std::uint64_t minimumFreeBytes = std::uint64_t(HostCapabilities::minimumFreeGB) << 30;
    // The free-disk rule on its figures: the image's allocation counts as free when it lies on the VM volume.
    static bool diskRuleAllows(std::uint64_t freeBytes, std::uint64_t imageAllowance, bool overrideGiven);
    bool diskSpaceAllowsSetup() const;
    // Measures the host again, with the free space of the volume of the virtual Macs.
    void measureHost();
    void fetchCatalog();
    void downloadRestoreImage();
    // A second call while an install runs is ignored.
    void installVM();
    bool isInstalling() const { return installing_; }
    // Where downloaded restore images go: "RestoreImages" beside the folder of virtual Macs.
    std::filesystem::path restoreImagesFolder() const;

    // Restore images already on disk.
    void findLocalRestoreImages();
    // Shows the program's open panel (`chooseRestoreImageFile`) and uses the file chosen.
    void chooseLocalRestoreImage();
    std::function<std::optional<std::filesystem::path>()> chooseRestoreImageFile;
    // Inspects a file off the main thread; true when it was accepted. Refused at once while an inspection or a
    // download runs.
    QCoro::Task<bool> useLocalRestoreImage(std::filesystem::path file);
    static std::string checksumText(const LocalRestoreImageInfo::Checksum& checksum);
    // Whether two paths (or their nearest existing folders) lie on one file system.
    static bool sameVolume(const std::filesystem::path& a, const std::filesystem::path& b);

    // The guest's set-up and the agent's status.
    void beginGuestSetup();
    GuestSetupStep setupStep() const;
    QCoro::Task<void> refreshAgentStatus();
    QCoro::Task<void> runGuestSetup();

    // The user's shared folders. A folder reached through a link is refused when added and left out when the
    // folders are applied: the share would follow the link wherever it leads later.
    std::vector<std::string> userSharedFolders() const;
    std::vector<std::string> protectedFolders() const;
    std::vector<SharedFolder> userShareEntries() const;
    std::optional<SharedFolders::Rejection> addSharedFolder(const std::filesystem::path& url);
    void removeSharedFolder(const std::string& path);
    void useDefaultFolders();
    static std::string rejectionText(SharedFolders::Rejection rejection);
    void applySharedFolders();
    void updateQuarantineWatch();

    // Documents outside the shared folders: the question the program shows (modal), and what the model makes
    // of the answer. Without a question set, the launch is refused.
    std::function<OutsideAnswer(const OutsideQuestion&)> askAboutOutside;
    QCoro::Task<std::optional<std::vector<std::filesystem::path>>> resolveOutside(std::vector<std::filesystem::path> files,
                                                                                std::string appName);
    // Reveals copied files in the file manager, all selected; set by the program.
    std::function<void(const std::vector<std::filesystem::path>&)> revealFiles;

    // The daily pass with the maker's server: content files, the beta program's sending, the compatibility feed.
    QCoro::Task<void> refreshOnlineData();
    // The pass at launch and then every 24 hours, each awaited before the next wait, while the model lives.
    static QCoro::Task<void> refreshDaily(std::weak_ptr<AppModel> weak);
    // Stages newer guest tools in the share, at most once a day while an agent is connected; never in Simulation.
    QCoro::Task<void> checkGuestToolsUpdate();
    const std::shared_ptr<ContentDownloads>& contentDownloads() const { return content_; }
    static ContentDownloads::Setup contentSetup(const AppWorld& world);

    // The scan of the host's apps and what the screens ask of it; every per-app answer is keyed by bundle path.
    // Starts a scan and returns at once; the report of the scan that ends last stays.
    void runScan();
    void assess(const std::vector<AppBundleInfo>& apps);
    CompatVerdict verdict(const AppBundleInfo& app) const;
    // The last scan's apps of one group, in report order.
    std::vector<AppBundleInfo> apps(CompatGroup group) const;
    std::vector<AppBundleInfo> visibleApps() const;
    void selectAll(CompatGroup group);
    bool isKept(const AppBundleInfo& app) const;
    std::optional<ScanSummary> scanSummary() const;
    std::size_t appsToKeepCount() const;

    // Keeps the apps one after the other: each one's bundle path → whether it was kept. Never throws. A call
    // while another keep runs, or in a read-only run, keeps nothing.
    QCoro::Task<std::map<std::string, bool>> migrate(std::vector<AppBundleInfo> apps);
    // Keeps the ticked apps of the last scan; ignored while a keep runs.
    void migrateSelected();
    bool isKeeping() const { return keeping_; }

    // The launchers of kept apps and the desktop's favourites.
    void addToDock(const std::vector<MigratedApp>& apps);
    void setAddToDock(bool value);
    void openShim(const MigratedApp& app);
    void revealShim(const MigratedApp& app);
    // Takes its own copy: callers pass the record in `state`, which the removal erases.
    void removeMigrated(MigratedApp app);
    std::optional<std::string> version(const MigratedApp& app);
    // Once at start: launchers left in the folder of earlier versions move into the current one.
    void moveLegacyLaunchers();

    // The full removal, once confirmed: stops the guest, lets an owed deletion of the tester's data reach the
    // server (at most `serverDeleteLimit`), takes the launchers out of the favourites, then turns read-only so
    // nothing it removes comes back, removes the plan's items, notes every line and quits. Does nothing in a
    // read-only run.
    static constexpr std::chrono::seconds serverDeleteLimit {10};
    QCoro::Task<void> removeAndQuit(UninstallPlan plan);

private:
    explicit AppModel(AppWorld world);
    void start();
    void wireSession();
    void setupEvent(GuestSession::SetupEvent event);
    void record(SetupStep::Step step, std::optional<std::int64_t> durationSeconds = std::nullopt,
                SetupStep::Status status = SetupStep::Status::ok, std::optional<std::string> failure = std::nullopt);
    std::int64_t secondsSince(Timestamp start) const;
    std::string diskSpaceMessage() const;
    // Refreshes `host` and says so when the free-disk rule refuses.
    bool checkDiskSpace();
    static QCoro::Task<void> guestSetup(std::weak_ptr<AppModel> weak);
    static QCoro::Task<void> readCatalog(std::weak_ptr<AppModel> weak);
    static QCoro::Task<void> download(std::weak_ptr<AppModel> weak, RestoreImageEntry entry, std::filesystem::path folder);
    static QCoro::Task<void> install(std::weak_ptr<AppModel> weak, std::filesystem::path image);
    static QCoro::Task<void> search(std::weak_ptr<AppModel> weak, std::vector<std::filesystem::path> folders);
    static QCoro::Task<void> useChosen(std::weak_ptr<AppModel> weak, std::filesystem::path file);
    void offerDock(const std::vector<MigratedApp>& kept);
    // Puts `text` in the log and the banner.
    void fail(const std::string& text, std::vector<std::string> inserted = {});
    // One app's keep: its record, or nothing when it failed (said in the log and the banner).
    QCoro::Task<std::optional<MigratedApp>> keepOne(AppBundleInfo app, MigrationPlanner planner, ShimBuilder builder);
    static QCoro::Task<void> scanned(std::weak_ptr<AppModel> weak);
    static QCoro::Task<void> discard(QCoro::Task<std::map<std::string, bool>> run);
    static HostCapabilities hostFor(const AppWorld& world, std::filesystem::path vmRoot);

    static QCoro::Task<void> switchBackend(std::weak_ptr<AppModel> weak, std::uint64_t generation);
    static QCoro::Task<void> guestRunning(std::weak_ptr<AppModel> weak);
    static QCoro::Task<void> refreshSoon(std::weak_ptr<AppModel> weak);
    QCoro::Task<std::vector<std::filesystem::path>> copyIntoShare(std::vector<std::filesystem::path> files);
    static QCoro::Task<std::optional<std::vector<std::filesystem::path>>>
    resolveFor(std::weak_ptr<AppModel> weak, std::vector<std::filesystem::path> files, std::string appName);

    const AppWorld world_;
    const Log log_ {"com.ambrel.app", "model"};
    StateStore store_;
    std::shared_ptr<void> stateWriter_;
    bool stateReadFailed_ = false;
    CompatDatabase bundledCompat_;
    std::shared_ptr<GuestSession> session_;
    std::shared_ptr<BetaModel> beta_;
    std::shared_ptr<ContentDownloads> content_;
    std::uint64_t backendGeneration_ = 0;
    std::vector<Subscription> cancellables_;
    std::unique_ptr<ShareQuarantine> shareQuarantine_;
    bool keeping_ = false;
    bool installing_ = false;
};

} // namespace amb
