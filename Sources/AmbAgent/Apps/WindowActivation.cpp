#include "AmbAgent/Apps/WindowActivation.h"

#include "AmbQtCore/Background.h"
#include "AmbQtCore/SleepFor.h"

namespace amb {

QCoro::Task<void> WindowActivation::run(std::shared_ptr<AX> ax, std::int32_t pid, std::function<bool()> stillRunning) const
{
    const WindowActivation timing = *this;
    const auto deadline = std::chrono::steady_clock::now() + timing.giveUpAfter;
    while (std::chrono::steady_clock::now() < deadline && stillRunning()) {
        auto activate = [ax, pid, settle = timing.settle] { return ax->activate(pid, settle); };
        if (co_await background(activate))
            co_return;
        co_await sleepFor(timing.interval);
    }
}

} // namespace amb
