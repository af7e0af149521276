/*
 * Supplies the production clock: standard steady and system clocks, with sleeps through `sleepFor`
 * on the event loop.
 */
#include "Ambrel/Session/SessionClock.h"

#include "AmbQtCore/SleepFor.h"

namespace amb {

namespace {

class SystemSessionClock final : public SessionClock {
public:
    Uptime uptime() const override { return std::chrono::steady_clock::now(); }
    Timestamp now() const override { return std::chrono::system_clock::now(); }
    QCoro::Task<void> sleep(std::chrono::milliseconds span) override { co_await sleepFor(span); }
};

} // namespace

// Each call makes a new instance; the instances hold no state of their own.
std::shared_ptr<SessionClock> SessionClock::system()
{
    return std::make_shared<SystemSessionClock>();
}

} // namespace amb
