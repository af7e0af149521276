/*
 * Copies the agent's standard error to ours on a detached thread and keeps the last non-empty line
 * for lastLine. The thread and callers share only State, under its lock. The thread updates last
 * and finally sets ended, while callers wait for ended or stopped.
 */
#include "AmbStream/Agent/AgentErrorOutput.h"

#include "AmbCore/Support/Deadline.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace amb {

struct AgentErrorOutput::State {
    std::mutex lock;
    std::condition_variable changed;
    std::string partial;
    std::string last;
    bool ended = false;
    bool stopped = false;
};

AgentErrorOutput::AgentErrorOutput(UniqueFd readEnd) : state_(std::make_shared<State>())
{
    std::thread(pass, state_, std::move(readEnd)).detach();
}

AgentErrorOutput::~AgentErrorOutput()
{
    stopWaiting();
}

void AgentErrorOutput::pass(std::shared_ptr<State> state, UniqueFd readEnd)
{
    pthread_setname_np(pthread_self(), "amb.sim.stderr");
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(readEnd.get(), chunk, sizeof chunk);
        // Interrupted reads are retried; end of stream or a read error stops the copying.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t n = ::write(STDERR_FILENO, chunk + written, size_t(count - written));
            if (n < 0 && errno == EINTR)
                continue;
            // If writing to stderr fails, the rest of this chunk is not echoed but is still
            // scanned for lines.
            if (n <= 0)
                break;
            written += n;
        }
        std::lock_guard guard(state->lock);
        state->partial.append(chunk, size_t(count));
        for (size_t newline; (newline = state->partial.find('\n')) != std::string::npos;) {
            // Empty lines leave last as it was: for "a\n\nb", last becomes "a" and "b" waits in
            // partial.
            if (newline > 0)
                state->last = state->partial.substr(0, newline);
            state->partial.erase(0, newline + 1);
        }
        // A line without an end is kept to a sane size; its start is what tells.
        if (state->partial.size() > 4096)
            state->partial.resize(4096);
    }
    {
        std::lock_guard guard(state->lock);
        // An unterminated tail at the end counts as the last line, so "b" above replaces "a".
        if (!state->partial.empty())
            state->last = state->partial;
        state->ended = true;
    }
    state->changed.notify_all();
}

std::string AgentErrorOutput::lastLine(std::chrono::milliseconds wait)
{
    std::unique_lock guard(state_->lock);
    // Returns at once if the stream has ended or stopWaiting was ever called, since stopped is
    // never reset.
    state_->changed.wait_until(guard, deadlineAfter(wait), [&] { return state_->ended || state_->stopped; });
    return state_->last;
}

void AgentErrorOutput::stopWaiting()
{
    {
        std::lock_guard guard(state_->lock);
        state_->stopped = true;
    }
    state_->changed.notify_all();
}

} // namespace amb
