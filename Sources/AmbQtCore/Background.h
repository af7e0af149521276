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
// object fn threw. `fn` is moved to the worker; give it values, not references into the coroutine's caller.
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

template <class Fn>
BackgroundCall<std::invoke_result_t<Fn>> background(Fn fn)
{
    return BackgroundCall<std::invoke_result_t<Fn>>(std::function<std::invoke_result_t<Fn>()>(std::move(fn)));
}

} // namespace amb
