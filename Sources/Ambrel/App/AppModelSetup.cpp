/*
 * Tracks the virtual Mac's one-time guest setup and records its milestones. Session setup events
 * and agent status reports each fill the first-seen times of the persisted guestSetup record, save
 * it, and send setup steps to the beta diagnostics queue. Every setup event also starts a detached
 * status refresh, so a finished checklist can be noticed soon after the agent first answers.
 * runGuestSetup hands the bundled guest tools and a window-showing hook to the session.
 */
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Compat/MakerSite.h"
#include "AmbCore/Model/GuestSetupFlow.h"
#include "AmbCore/Support/Localization.h"
#include "Ambrel/Beta/BetaModel.h"
#include "AmbQtCore/Detached.h"
#include "AmbVM/SetupStaging.h"

#include <algorithm>

namespace amb {

// The current step comes from four inputs: whether macOS is installed, whether an image is chosen,
// the saved setup record, and the last agent status.
GuestSetupStep AppModel::setupStep() const
{
    return GuestSetupFlow::step({vmInstalled.get(), restoreImageURL->has_value(), state->guestSetup, agentStatus.get()});
}

QCoro::Task<void> AppModel::refreshAgentStatus()
{
    auto self = shared_from_this();
    auto status = co_await session_->agentStatus();
    // A refresh that yields no status changes nothing.
    if (!status)
        co_return;
    agentStatus.set(status);
    // In Simulation mode the set-up record is never advanced by a status report.
    if (isSimulation.get())
        co_return;
    // The record is read afresh after the wait: an overlapping refresh may have set a field already.
    const Timestamp now = world_.clock->now();
    // Each milestone is written and recorded only while its field is empty, so later refreshes
    // skip it.
    if (!state->guestSetup.agentFirstHelloAt) {
        state.modify([&](PersistedState& s) { s.guestSetup.agentFirstHelloAt = now; });
        record(SetupStep::Step::guestTools);
        record(SetupStep::Step::agent);
        save();
    }
    if (!state->guestSetup.completedAt) {
        const auto items = GuestSetupFlow::checklist(*status);
        // Setup counts as complete only when every checklist item is done; an empty checklist also
        // counts as done.
        if (std::all_of(items.begin(), items.end(), [](const auto& item) { return item.done; })) {
            state.modify([&](PersistedState& s) { s.guestSetup.completedAt = now; });
            record(SetupStep::Step::rosetta);
            record(SetupStep::Step::permissions);
            record(SetupStep::Step::ready);
            save();
        }
    }
}

void AppModel::setupEvent(GuestSession::SetupEvent event)
{
    const Timestamp now = world_.clock->now();
    // This copy keeps the first-boot time as it stood before this event, which the duration below
    // uses.
    const GuestSetupRecord before = state->guestSetup;
    switch (event) {
    case GuestSession::SetupEvent::booted:
        if (!before.firstBootAt) {
            state.modify([&](PersistedState& s) { s.guestSetup.firstBootAt = now; });
            record(SetupStep::Step::firstBoot);
        }
        // Each boot with bundled tools present overwrites the time the tools were offered.
        if (SetupStaging::bundledGuestTools(world_.resources))
            state.modify([&](PersistedState& s) { s.guestSetup.guestToolsOfferedAt = now; });
        break;
    case GuestSession::SetupEvent::agentHello:
        if (!before.agentFirstHelloAt) {
            state.modify([&](PersistedState& s) { s.guestSetup.agentFirstHelloAt = now; });
            std::optional<std::int64_t> seconds;
            if (before.firstBootAt)
                seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *before.firstBootAt).count();
            record(SetupStep::Step::guestTools, seconds);
            record(SetupStep::Step::agent);
        }
        break;
    }
    // Saves after every event, even when no field changed.
    save();
    startDetached(refreshSoon(weak_from_this()), "refresh the agent's status");
}

QCoro::Task<void> AppModel::refreshSoon(std::weak_ptr<AppModel> weak)
{
    if (auto self = weak.lock())
        co_await self->refreshAgentStatus();
}

// Set-up steps go to the beta program's diagnostics queue while the tester sends diagnostics.
void AppModel::record(SetupStep::Step step, std::optional<std::int64_t> durationSeconds, SetupStep::Status status,
                      std::optional<std::string> failure)
{
    // Nothing is recorded without a beta model or with diagnostics off.
    if (!beta_ || !beta_->diagnosticsOn())
        return;
    // The timestamp is whole seconds since the clock's epoch.
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(world_.clock->now().time_since_epoch()).count();
    beta_->queue.append(DiagnosticEvent(SetupStep {step, status, durationSeconds, std::move(failure)}, at));
    beta_->refreshCounts();
}

std::int64_t AppModel::secondsSince(Timestamp start) const
{
    // Truncates toward zero, so 90.9 seconds gives 90.
    return std::chrono::duration_cast<std::chrono::seconds>(world_.clock->now() - start).count();
}

void AppModel::beginGuestSetup()
{
    startDetached(guestSetup(weak_from_this()), "the guest set-up");
}

QCoro::Task<void> AppModel::guestSetup(std::weak_ptr<AppModel> weak)
{
    if (auto self = weak.lock())
        co_await self->runGuestSetup();
}

QCoro::Task<void> AppModel::runGuestSetup()
{
    // Nothing runs in Simulation or before macOS is installed.
    if (isSimulation.get() || !vmInstalled.get())
        co_return;
    auto self = shared_from_this();
    const auto package = SetupStaging::bundledGuestTools(world_.resources);
    if (!package)
        fail(L("Ambrel Guest Tools.pkg is missing from Ambrel’s installed files. Download Ambrel again from {}.",
               MakerSite::webAddress));
    std::weak_ptr<AppModel> weak = self;
    // The window is shown only if the model still exists and the hook is set.
    auto showWindow = [weak] {
        if (auto model = weak.lock(); model && model->showGuestWindow)
            model->showGuestWindow();
    };
    // self, taken above, keeps the model alive for the whole await.
    co_await session_->beginGuestSetup(package, showWindow);
}

} // namespace amb
