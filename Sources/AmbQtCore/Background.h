#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace amb {

namespace detail {
// Runs `work` on a worker thread, then `resume` on the main thread.
void runInBackground(std::function<void()> work, std::function<void()> resume);
} // namespace detail

// `co_await background(fn)` in a main-thread coroutine: runs the blocking `fn` on a worker thread while the
// main thread goes on, resumes on the main thread and returns fn's result, or rethrows the very exception
// object fn threw. A copy of `fn` goes to the worker; let it capture values, not references into a caller.
template <class T>
class BackgroundCall {
public:
    explicit BackgroundCall(std::function<T()> work) : state_(std::make_shared<State>()) { state_->work = std::move(work); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        std::shared_ptr<State> state = state_;
        detail::runInBackground(
            [state] {
                try {
                    if constexpr (std::is_void_v<T>)
                        state->work();
                    else
                        state->value.emplace(state->work());
                } catch (...) {
                    state->error = std::current_exception();
                }
                state->work = nullptr;
            },
            [waiting] { waiting.resume(); });
    }

    T await_resume()
    {
        if (state_->error)
            std::rethrow_exception(std::exchange(state_->error, nullptr));
        if constexpr (!std::is_void_v<T>)
            return std::move(*state_->value);
    }

private:
    struct Empty {};
    struct State {
        std::function<T()> work;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
};

// g++ 12 destroys a closure written inside a co_await expression twice, so a lambda that captures anything
// with a destructor must be named before it is awaited:
//     auto work = [path] { return readReport(path); };
//     auto report = co_await background(work);
template <class Fn>
BackgroundCall<std::invoke_result_t<std::decay_t<Fn>&>> background(Fn&& fn)
{
    static_assert(std::is_lvalue_reference_v<Fn> || std::is_trivially_destructible_v<std::remove_reference_t<Fn>>,
                  "name the lambda before awaiting it: g++ 12 destroys closures inside co_await twice");
    using T = std::invoke_result_t<std::decay_t<Fn>&>;
    return BackgroundCall<T>(std::function<T()>(std::forward<Fn>(fn)));
}

} // namespace amb
