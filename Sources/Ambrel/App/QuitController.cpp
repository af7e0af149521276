/*
 * Runs one quit: puts the guest away by mode, starts a failsafe timer, and calls `terminate` once
 * through `finish`. Whichever of the guest path and the failsafe reaches `finish` first ends the
 * program.
 */
#include "Ambrel/App/QuitController.h"

#include "AmbQtCore/Detached.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/App/AppModel.h"

namespace amb {

QuitController::QuitController(std::shared_ptr<AppModel> model, Mode mode, std::function<void(int code)> terminate)
    : model_(std::move(model)), mode_(mode), terminate_(std::move(terminate))
{
}

QCoro::Task<void> QuitController::requestQuit(int code)
{
    // Holds the controller alive across the awaits below.
    auto self = shared_from_this();
    // The first request's code stands: an interrupted command whose start then fails still exits 130.
    if (started_)
        co_return;
    started_ = true;
    code_ = code;
    auto model = model_.lock();
    if (!model) {
        finish();
        co_return;
    }
    const auto session = model->session();
    const bool graphical = mode_ == Mode::graphical;
    // A graphical run with nothing running ends at once, with no failsafe.
    if (graphical && session->phase() == GuestSession::Phase::stopped && !session->backend()->isRunning()) {
        finish();
        co_return;
    }
    if (graphical)
        model->note("Ambrel: quitting — stopping the guest first");
    // Started before awaiting the guest, so a hung stop still ends; the weak pointer does nothing
    // once the controller is gone.
    startDetached(failsafeAfter(weak_from_this(), model->world().clock), "the quit failsafe");
    if (graphical && session->backend()->isSimulation())
        co_await session->stop(simulationGrace);
    else
        co_await session->suspendForExit();
    if (graphical)
        model->note("Ambrel: guest stopped; terminating");
    finish();
}

QCoro::Task<void> QuitController::failsafeAfter(std::weak_ptr<QuitController> weak, std::shared_ptr<SessionClock> clock)
{
    co_await clock->sleep(failsafe);
    if (auto self = weak.lock())
        self->finish();
}

void QuitController::finish()
{
    // Only the first call terminates; the later of the guest path and the failsafe returns here.
    if (std::exchange(finished_, true))
        return;
    terminate_(code_);
}

} // namespace amb
