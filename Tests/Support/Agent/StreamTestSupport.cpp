/*
 * Runs coroutine tasks to an outcome string and taps video frames off a local connection. launch
 * wraps a task in record, which stores "ok" or the error text in a shared TaskOutcome, and finish
 * spins the event loop up to ten seconds for it. VideoTap joins two WireConnections over a socket
 * pair. The host end's reader appends video frames to a shared State under its mutex and wakes
 * waiters, and the query methods read that State under the same lock.
 */
#include "Support/Agent/StreamTestSupport.h"

#include "Support/Agent/AgentTestSupport.h"

#include "AmbCore/Support/Error.h"
#include "AmbStream/Transport/Sockets.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace amb::test {
namespace {

QCoro::Task<void> record(QCoro::Task<void> task, std::shared_ptr<TaskOutcome> outcome)
{
    try {
        co_await std::move(task);
        outcome->result = "ok";
    } catch (const Error& error) {
        outcome->result = error.description();
    } catch (const std::exception& error) {
        outcome->result = error.what();
    }
    outcome->done = true;
}

} // namespace

std::shared_ptr<TaskOutcome> launch(QCoro::Task<void> task)
{
    auto outcome = std::make_shared<TaskOutcome>();
    // The outcome is shared with the coroutine, so it keeps filling in after launch returns.
    [[maybe_unused]] auto running = record(std::move(task), outcome);
    return outcome;
}

std::string finish(const std::shared_ptr<TaskOutcome>& outcome)
{
    if (!spinUntil([&] { return outcome->done; }, std::chrono::seconds(10)))
        return "still running";
    return outcome->result;
}

std::string run(QCoro::Task<void> task)
{
    return finish(launch(std::move(task)));
}

VideoTap::VideoTap()
{
    auto [agentEnd, hostEnd] = socketPair();
    agent = WireConnection::make(std::move(agentEnd), "agent");
    host_ = WireConnection::make(std::move(hostEnd), "host");
    agent->start([](const WireMessage&) {});
    // The handler holds its own reference to the state, so frames that arrive while the tap is
    // being destroyed still have somewhere to go.
    host_->start([state = state_](const WireMessage& message) {
        const auto* video = message.get<WireMessage::video>();
        if (!video)
            return;
        const Frame frame{video->header, video->data};
        std::function<void(const Frame&)> observer;
        {
            std::lock_guard guard(state->lock);
            state->frames.push_back(frame);
            // The observer is copied under the lock and called outside it, so it may call frames()
            // or setObserver without locking the mutex a second time.
            observer = state->observer;
        }
        if (observer)
            observer(frame);
        state->arrived.notify_all();
    });
}

VideoTap::~VideoTap()
{
    agent->close();
    host_->close();
}

std::vector<VideoTap::Frame> VideoTap::frames() const
{
    std::lock_guard guard(state_->lock);
    return state_->frames;
}

std::vector<VideoTap::Frame> VideoTap::framesOf(std::uint32_t streamID) const
{
    return framesOf(frames(), streamID);
}

std::vector<VideoTap::Frame> VideoTap::framesOf(const std::vector<Frame>& frames, std::uint32_t streamID)
{
    std::vector<Frame> found;
    for (const auto& frame : frames)
        if (frame.header.streamID == streamID)
            found.push_back(frame);
    return found;
}

bool VideoTap::waitUntil(const std::function<bool(const std::vector<Frame>&)>& condition,
                         std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(state_->lock);
    // The condition is checked at once and after each notification; when the time runs out, the
    // result is its last value.
    return state_->arrived.wait_for(guard, timeout, [&] { return condition(state_->frames); });
}

bool VideoTap::waitForMore(std::uint32_t streamID, std::size_t count) const
{
    auto countOf = [streamID](const std::vector<Frame>& frames) {
        return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](const Frame& frame) {
            return frame.header.streamID == streamID;
        }));
    };
    // Frames that arrive between this count and the wait still count toward the total. With 3
    // frames of stream 7 and count 2, it waits until stream 7 has 5.
    const std::size_t before = countOf(frames());
    return waitUntil([&](const std::vector<Frame>& frames) { return countOf(frames) >= before + count; });
}

void VideoTap::setObserver(std::function<void(const Frame&)> observer)
{
    std::lock_guard guard(state_->lock);
    state_->observer = std::move(observer);
}

} // namespace amb::test
