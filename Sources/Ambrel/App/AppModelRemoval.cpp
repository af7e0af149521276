#include "Ambrel/App/AppModel.h"

#include "AmbQtCore/MainThread.h"
#include "Ambrel/App/Uninstaller.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Dock/DockTiles.h"

#include <QTimer>

#include <coroutine>

namespace amb {
namespace {

// Whichever comes first of the server's answer and the time limit resumes the removal; the other is ignored.
struct DeleteRace {
    std::coroutine_handle<> waiting;
    bool over = false;

    void finish()
    {
        if (over)
            return;
        over = true;
        if (auto handle = std::exchange(waiting, nullptr))
            MainThread::post([handle] { handle.resume(); });
    }
};

struct RaceAwaiter {
    std::shared_ptr<DeleteRace> race;
    bool await_ready() const noexcept { return race->over; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiting = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> deleteThenFinish(std::shared_ptr<BetaModel> beta, std::shared_ptr<DeleteRace> race)
{
    try {
        co_await beta->deleteOnServer();
    } catch (...) {
    }
    race->finish();
}

} // namespace

QCoro::Task<void> AppModel::removeAndQuit(UninstallPlan plan)
{
    if (readOnly)
        co_return;
    const auto self = shared_from_this();
    const auto session = session_;
    co_await session->stop(std::chrono::seconds(10));

    // Removal deletes the token and the mark of a deletion still owed, so it gets its one chance now.
    if (beta_ && state->beta.serverDeletePending == true) {
        auto race = std::make_shared<DeleteRace>();
        QTimer::singleShot(serverDeleteLimit, [race] { race->finish(); });
        [[maybe_unused]] QCoro::Task<void> attempt = deleteThenFinish(beta_, race);
        RaceAwaiter first {race};
        co_await first;
    }

    std::vector<std::filesystem::path> launchers;
    for (const auto& item : plan.items)
        if (item.kind == UninstallPlan::Item::Kind::shim && item.url.extension() == ".app")
            launchers.push_back(item.url);
    if (world_.dockStore && !launchers.empty())
        if (auto store = world_.dockStore())
            DockTiles::remove(launchers, *store);

    // From here on nothing may write: a save or a defaults change would bring back what is being removed.
    readOnly = true;
    session->onObservation = nullptr;
    if (world_.defaults)
        world_.defaults->close();

    const auto desktop = world_.launcherDesktop;
    const auto lines = Uninstaller::run(plan, Uninstaller::Locations::system(), [desktop](const std::filesystem::path& path) {
        return desktop ? desktop->moveToTrash(path) : std::optional<std::string>("no trash on this desktop");
    });
    if (world_.defaults) {
        std::error_code ignored;
        std::filesystem::remove(world_.defaults->file(), ignored);
    }
    for (const auto& line : lines)
        note(line);
    if (quitApplication)
        quitApplication();
}

} // namespace amb
