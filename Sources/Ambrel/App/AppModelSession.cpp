#include "Ambrel/App/AppModel.h"

#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Beta/HttpDiagnosticsService.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbQtCore/Detached.h"

#include <QObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Calls `react` with each value of the session's `read` that differs from the one before, the current one at
// once; ends with the subscription.
template <class T, class Read, class React>
Subscription observeSession(const std::shared_ptr<GuestSession>& session, Read read, React react)
{
    auto last = std::make_shared<T>(read(*session));
    react(*last);
    std::weak_ptr<GuestSession> weak = session;
    const auto connection = QObject::connect(session.get(), &GuestSession::changed, session.get(), [weak, last, read, react] {
        auto session = weak.lock();
        if (!session)
            return;
        T value = read(*session);
        if (value == *last)
            return;
        *last = value;
        react(value);
    });
    return Subscription([connection] { QObject::disconnect(connection); });
}

// Opens one folder below `parent` without following a link; -1 when it is absent, not a folder, or a link.
UniqueFd openFolder(int parent, const std::string& name)
{
    return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void ownerOnly(int folder)
{
    struct stat info {};
    // A folder of another user (we may run as root) is not ours to change.
    if (::fstat(folder, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 07777) != 0700)
        ::fchmod(folder, 0700);
}

} // namespace

void AppModel::wireSession()
{
    const std::weak_ptr<AppModel> weak = weak_from_this();
    // 14. The session's errors reach the banner; the session clearing its text leaves the banner alone.
    cancellables_.push_back(observeSession<std::optional<std::string>>(
        session_, [](const GuestSession& s) { return s.lastError(); },
        [weak](const std::optional<std::string>& error) {
            if (auto self = weak.lock(); self && error) {
                self->lastErrorInserted.set({});
                self->lastError.set(error);
            }
        }));
    // 15.
    applySharedFolders();
    // 16.
    session_->resolveOutsideFiles = [weak](std::vector<fs::path> files, std::string appName) {
        return resolveFor(weak, std::move(files), std::move(appName));
    };
    // 17.
    if (!world_.isPreview) {
        moveLegacyLaunchers();
        lockDownFolders();
    }
    // 18.
    session_->onSetupEvent = [weak](GuestSession::SetupEvent event) {
        if (auto self = weak.lock())
            self->setupEvent(event);
    };
    // 19.
    beta_ = std::make_shared<BetaModel>(DiagnosticsQueue::defaultFolder(), world_.defaults,
                                        world_.diagnosticsService ? world_.diagnosticsService()
                                                                  : HttpDiagnosticsService::standard(),
                                        world_.clock,
                                        world_.betaChannel.value_or(std::string(BetaModel::builtChannel())));
    beta_->app = weak;
    if (!world_.isPreview)
        beta_->enforceBetaRules();
    // 20. Observations feed the beta model's checklist and diagnostics.
    if (!world_.isPreview) {
        const std::weak_ptr<BetaModel> beta = beta_;
        session_->onObservation = [beta](const Observation& observation) {
            if (auto model = beta.lock())
                model->observe(observation);
        };
    }
    // 21. Every distinct phase updates the quarantine watch; each arrival at running refreshes the status.
    cancellables_.push_back(observeSession<GuestSession::Phase>(
        session_, [](const GuestSession& s) { return s.phase(); },
        [weak](GuestSession::Phase) {
            if (auto self = weak.lock())
                self->updateQuarantineWatch();
        }));
    cancellables_.push_back(observeSession<GuestSession::Phase>(
        session_, [](const GuestSession& s) { return s.phase(); },
        [weak](GuestSession::Phase phase) {
            if (phase == GuestSession::Phase::running && !weak.expired())
                startDetached(guestRunning(weak), "refresh the agent's status");
        }));
}

QCoro::Task<void> AppModel::guestRunning(std::weak_ptr<AppModel> weak)
{
    if (auto self = weak.lock())
        co_await self->refreshAgentStatus();
    if (auto self = weak.lock())
        co_await self->checkGuestToolsUpdate();
}

QCoro::Task<std::optional<std::vector<fs::path>>> AppModel::resolveFor(std::weak_ptr<AppModel> weak,
                                                                     std::vector<fs::path> files, std::string appName)
{
    auto self = weak.lock();
    if (!self)
        co_return std::nullopt;
    co_return co_await self->resolveOutside(std::move(files), std::move(appName));
}

// Only the folders Ambrel makes for itself: a folder of the user's own choosing (a virtual-Mac root in the
// home folder, say) keeps its permissions, and a link is never followed to somewhere else.
void AppModel::lockDownFolders()
{
    const UniqueFd support(::open(Folders::applicationSupport().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!support)
        return;
    if (const UniqueFd data = openFolder(support.get(), Folders::dataFolder(true).filename()); data) {
        ownerOnly(data.get());
        for (const char* child : {"VMs", "Shared"})
            if (const UniqueFd folder = openFolder(data.get(), child); folder)
                ownerOnly(folder.get());
    }
    if (const UniqueFd simulation = openFolder(support.get(), Folders::dataFolder(false).filename()); simulation)
        ownerOnly(simulation.get());
}

} // namespace amb
