/*
 * Lets a synchronous test wait on a QCoro task. collectOutcome wraps the task in a coroutine that
 * stores either its value or its exception and then sets done. awaitTask starts that wrapper and
 * spins the main event loop until done is set or the timeout passes, then returns the value or
 * rethrows.
 */
#pragma once

#include "Support/Agent/AgentTestSupport.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace amb::test {

template <class T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<void> collectOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs the main thread's event loop until the task has finished; returns its value or rethrows its error.
template <class T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    // Shared so the wrapper coroutine and this function each hold the outcome, and neither needs
    // the other's frame to stay alive.
    auto outcome = std::make_shared<TaskOutcome<T>>();
    auto collecting = collectOutcome(std::move(task), outcome);
    if (!spinUntil([&] { return outcome->done; }, timeout))
        throw std::runtime_error("the task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

} // namespace amb::test
