/*
 * Runs one task once and lets many coroutines await its outcome. `start` creates the shared object
 * and starts `drive`, which stores the value or exception, marks the flight finished and posts a
 * resume for every waiter. An awaiter either completes at once when the flight is finished or
 * queues its handle. Each waiter gets its own copy of the value or a rethrow of the same error.
 */
#pragma once

#include "AmbQtCore/MainThread.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace amb {

// One run of a main-thread task that any number of callers await: each gets its value or its error.
// Waiters are resumed from the event loop, never from inside the finishing task.
template <class T>
class SharedFlight : public std::enable_shared_from_this<SharedFlight<T>> {
public:
    static std::shared_ptr<SharedFlight> start(QCoro::Task<T> task)
    {
        auto flight = std::make_shared<SharedFlight>();
        // `drive` holds its own shared pointer, so the flight lives on while its task runs even if
        // every caller drops theirs.
        flight->drive(flight, std::move(task));
        return flight;
    }

    bool finished() const { return finished_; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SharedFlight> flight) : flight_(std::move(flight)) {}
        bool await_ready() const noexcept { return flight_->finished_; }
        // There is no locking: waiters and `drive` must all run on the main thread.
        void await_suspend(std::coroutine_handle<> waiting) { flight_->waiters_.push_back(waiting); }
        T await_resume() const
        {
            if (flight_->error_)
                std::rethrow_exception(flight_->error_);
            // Returns by value, so `T` must be copyable.
            return *flight_->value_;
        }

    private:
        std::shared_ptr<SharedFlight> flight_;
    };

    Awaiter operator co_await() { return Awaiter(this->shared_from_this()); }

private:
    static QCoro::Task<void> drive(std::shared_ptr<SharedFlight> flight, QCoro::Task<T> task)
    {
        try {
            flight->value_.emplace(co_await std::move(task));
        } catch (...) {
            flight->error_ = std::current_exception();
        }
        flight->finished_ = true;
        // The list is emptied before the posts are made; each posted call holds the flight, so it
        // stays alive until the waiter runs.
        for (auto waiting : std::exchange(flight->waiters_, {}))
            MainThread::post([flight, waiting] { waiting.resume(); });
    }

    bool finished_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace amb
