/*
 * Implements the beta tests' doubles: a scripted diagnostics server, the beta fixture's setup and
 * clock helpers, and a way to start a coroutine and later see it end. ScriptedService records
 * every request, answers from per-path queues or else accepts, and can block one request on the
 * calling thread until the test releases it; all its state sits behind one mutex, with a condition
 * variable for the hold. BetaFixture builds the application model first and then the beta model,
 * which is linked back to it.
 */
#include "BetaFixture.h"

#include "Support/Session/SessionTestSupport.h"

namespace amb::test {

ScriptedService::Answer ScriptedService::accepted(std::optional<std::string> reference)
{
    // The reference is captured by value, so the answer is independent of the caller's argument.
    return [reference] { return reference; };
}

ScriptedService::Answer ScriptedService::status(int status, std::string code)
{
    return [status, code]() -> std::optional<std::string> {
        // The error is thrown when the answer is called, not when it is scripted, so it surfaces
        // inside the request.
        throw DiagnosticsServiceError::server(status, code, "scripted");
    };
}

ScriptedService::Answer ScriptedService::network()
{
    return []() -> std::optional<std::string> { throw DiagnosticsServiceError::network("offline"); };
}

ScriptedService::Answer ScriptedService::badResponse()
{
    return []() -> std::optional<std::string> { throw DiagnosticsServiceError::badResponse("garbage"); };
}

void ScriptedService::script(const std::string& path, Answer answer)
{
    const std::lock_guard guard(mutex_);
    script_[path].push_back(std::move(answer));
}

void ScriptedService::hold(const std::string& path)
{
    const std::lock_guard guard(mutex_);
    // A hold arms only the next request to the path, since call clears heldPath_ once it blocks.
    heldPath_ = path;
    // Resetting release_ keeps an earlier release from letting the new hold pass straight through.
    release_ = false;
}

bool ScriptedService::waitUntilHeld()
{
    return spinUntil([this] {
        const std::lock_guard guard(mutex_);
        return waiting_;
    });
}

void ScriptedService::release()
{
    const std::lock_guard guard(mutex_);
    release_ = true;
    released_.notify_all();
}

std::vector<ScriptedService::Call> ScriptedService::calls() const
{
    const std::lock_guard guard(mutex_);
    return calls_;
}

std::size_t ScriptedService::count(const std::string& path) const
{
    const std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.path == path; }));
}

std::optional<std::string> ScriptedService::call(const std::string& path, const std::string& body)
{
    // Used whenever the path has no queued answer.
    Answer answer = accepted();
    {
        std::unique_lock lock(mutex_);
        // The request is recorded before any block, so calls() and count() already show a held
        // request.
        calls_.push_back({path, body});
        if (heldPath_ == path) {
            heldPath_.reset();
            waiting_ = true;
            // waiting_ is what waitUntilHeld polls; the predicate keeps a spurious wakeup from
            // ending the hold early.
            released_.wait(lock, [this] { return release_; });
            waiting_ = false;
        }
        // Unknown paths get an empty queue here; queued answers are used first in, first out.
        if (auto& queued = script_[path]; !queued.empty()) {
            answer = std::move(queued.front());
            queued.pop_front();
        }
    }
    // The answer runs after the lock is dropped, so its result or its throw never happens while
    // other calls wait on the mutex.
    return answer();
}

BetaFixture::BetaFixture(std::string channel, bool previewRun)
{
    preview = previewRun;
    // Moves the virtual clock forward by the gap to the real time, truncated to whole
    // milliseconds.
    clock->advance(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - clock->now()));
    defaults = std::make_shared<DefaultsStore>(root.path() / "beta-defaults.json");
    // The application model must exist before makeBeta, which assigns it to the beta model's app.
    model = make();
    beta = makeBeta(std::move(channel));
}

std::shared_ptr<BetaModel> BetaFixture::makeBeta(std::string channel)
{
    auto made = std::make_shared<BetaModel>(queueFolder(), defaults, service, clock, std::move(channel),
                                            std::vector<std::string> {"tuser"});
    made->app = model;
    return made;
}

void BetaFixture::queueLaunches(int n, const std::string& bundleID)
{
    for (int i = 0; i < n; ++i)
        beta->observe(Observation::launched {bundleID});
}

std::int64_t BetaFixture::seconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
}

void BetaFixture::toNextDay()
{
    // For example at 100000 s: 100000 / 86400 = 1, then (1 + 1) * 86400 + 3600 = 176400, which is
    // 01:00 of the next UTC day.
    const std::int64_t next = (seconds() / 86'400 + 1) * 86'400 + 3600;
    clock->advance(std::chrono::seconds(next - seconds()));
}

void BetaFixture::flush() { await(beta->flush()); }

Running start(QCoro::Task<void> task)
{
    Running running;
    // The wrapper stores any exception and then sets done, so finish sees an end even after a
    // failure; the shared pointers keep both alive after start returns.
    [](QCoro::Task<void> task, std::shared_ptr<bool> done, std::shared_ptr<std::exception_ptr> error) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    }(std::move(task), running.done, running.error);
    return running;
}

bool Running::finish() const
{
    // Copies the shared flag so the predicate keeps it alive on its own.
    const auto seen = done;
    return spinUntil([seen] { return *seen; });
}

} // namespace amb::test
