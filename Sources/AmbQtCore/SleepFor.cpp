/*
 * Suspends the awaiting coroutine and resumes it from a single-shot Qt timer whose context object
 * the awaiter owns, so the timer goes when the awaiter does.
 */
#include "AmbQtCore/SleepFor.h"

#include <QObject>
#include <QTimer>

namespace amb {

SleepFor::SleepFor(std::chrono::milliseconds span) : span_(span) {}

SleepFor::SleepFor(SleepFor&&) noexcept = default;

SleepFor::~SleepFor() = default;

void SleepFor::await_suspend(std::coroutine_handle<> awaiting)
{
    pending_ = std::make_unique<QObject>();
    QTimer::singleShot(span_, pending_.get(), [awaiting] { awaiting.resume(); });
}

} // namespace amb
