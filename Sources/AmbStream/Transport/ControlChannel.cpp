#include "AmbStream/Transport/ControlChannel.h"

#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <chrono>
#include <thread>
#include <fmt/format.h>

namespace amb {

struct ControlChannel::Private {};

namespace {

// How long a request looks for its reply before it sleeps. A reply within a round trip then costs no sleep
// and no wake-up of this thread, which is most of a quick request's time; a slower one loses this much CPU,
// and yields it to any thread waiting for it meanwhile.
constexpr std::chrono::microseconds replySpin {50};

} // namespace

std::shared_ptr<ControlChannel> ControlChannel::make(std::shared_ptr<WireConnection> connection)
{
    return std::make_shared<ControlChannel>(std::move(connection), Private {});
}

ControlChannel::ControlChannel(std::shared_ptr<WireConnection> connection, Private)
    : connection_(std::move(connection))
{
}

ControlChannel::~ControlChannel() = default;

void ControlChannel::Waiter::resume(std::optional<ControlMessage> message, std::exception_ptr failure)
{
    {
        std::lock_guard guard(mutex);
        reply = std::move(message);
        // Moved, so that the resuming thread keeps no reference to an error the waiter will throw.
        error = std::move(failure);
        finished = true;
        ready.store(true, std::memory_order_release);
    }
    done.notify_all();
}

void ControlChannel::Waiter::spin(std::chrono::steady_clock::time_point deadline) const
{
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + replySpin);
    while (!ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void ControlChannel::start()
{
    std::weak_ptr<ControlChannel> weak = weak_from_this();
    connection_->start(
        [weak](const WireMessage& message) {
            if (auto self = weak.lock())
                self->dispatch(message);
        },
        [weak](std::exception_ptr error) {
            if (auto self = weak.lock())
                self->handleClose(std::move(error));
        });
}

uint32_t ControlChannel::takeID()
{
    std::lock_guard guard(lock_);
    nextID_ = nextID_ == UINT32_MAX ? 1 : nextID_ + 1;
    return nextID_;
}

void ControlChannel::send(uint32_t id, std::optional<uint32_t> replyTo, const ControlMessage& message)
{
    connection_->send(WireMessage(WireMessage::control{ControlEnvelope {id, replyTo, message}}));
}

std::shared_ptr<ControlChannel::Waiter> ControlChannel::removeWaiter(uint32_t id)
{
    std::lock_guard guard(lock_);
    auto found = waiters_.find(id);
    if (found == waiters_.end())
        return nullptr;
    auto waiter = std::move(found->second);
    waiters_.erase(found);
    return waiter;
}

ControlMessage ControlChannel::request(const ControlMessage& message, std::chrono::milliseconds timeout)
{
    const uint32_t id = takeID();
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard guard(lock_);
        if (closedError_)
            std::rethrow_exception(closedError_);
        // Closed here, and its reader has not reported it yet: the request fails as every later one will.
        if (connection_->isClosed())
            throw ControlError::closed();
        waiters_[id] = waiter;
    }
    // Queued, never written here: however long the socket takes, the wait below ends at the deadline. A
    // write that fails later closes the connection, and the close handling fails this waiter.
    try {
        connection_->sendAsync(WireMessage(WireMessage::control{ControlEnvelope {id, std::nullopt, message}}));
    } catch (...) {
        // When the waiter is gone, the close handling has already failed it; its error is reported below.
        if (removeWaiter(id))
            throw;
    }

    const auto deadline = deadlineAfter(timeout);
    waiter->spin(deadline);
    {
        std::unique_lock guard(waiter->mutex);
        waiter->done.wait_until(guard, deadline, [&] { return waiter->finished; });
    }
    // Whoever removes the waiter first decides; a reply racing the deadline may still have won.
    if (removeWaiter(id))
        throw ControlError("timeout", "no reply to " + caseName(message) + " within " + secondsText(timeout) + " s");
    std::unique_lock guard(waiter->mutex);
    waiter->done.wait(guard, [&] { return waiter->finished; });
    // Taken out, so that this thread holds the only reference to the error it throws.
    if (std::exception_ptr error = std::exchange(waiter->error, nullptr))
        std::rethrow_exception(error);
    return std::move(*waiter->reply);
}

void ControlChannel::post(const ControlMessage& message)
{
    send(takeID(), std::nullopt, message);
}

void ControlChannel::postAsync(const ControlMessage& message)
{
    try {
        connection_->sendAsync(WireMessage(WireMessage::control{ControlEnvelope {takeID(), std::nullopt, message}}));
    } catch (const std::exception&) {
    }
}

void ControlChannel::reply(const ControlEnvelope& to, const ControlMessage& message)
{
    send(takeID(), to.id, message);
}

void ControlChannel::close()
{
    connection_->close();
}

void ControlChannel::dispatch(const WireMessage& message)
{
    if (const auto* ping = message.get<WireMessage::ping>()) {
        // Queued: the reader never waits for the socket, whatever the peer does.
        try {
            connection_->sendAsync(WireMessage(WireMessage::pong{ping->value}));
        } catch (const std::exception&) {
        }
        return;
    }
    if (const auto* control = message.get<WireMessage::control>()) {
        const ControlEnvelope* envelope = &control->envelope;
        if (envelope->replyTo) {
            if (auto waiter = removeWaiter(*envelope->replyTo)) {
                if (const auto* failure = envelope->message.get<ControlMessage::error>())
                    waiter->resume(std::nullopt, std::make_exception_ptr(ControlError(failure->info)));
                else
                    waiter->resume(envelope->message, nullptr);
                return;
            }
        }
        if (auto handler = onUnsolicited())
            handler(*envelope);
        return;
    }
    if (auto handler = onFrame())
        handler(message);
}

void ControlChannel::handleClose(std::exception_ptr error)
{
    // Every waiter, and every later request, throws this one error: errors never change once made.
    const std::exception_ptr failure = error ? error : std::make_exception_ptr(ControlError::closed());
    std::map<uint32_t, std::shared_ptr<Waiter>> taken;
    {
        std::lock_guard guard(lock_);
        closedError_ = failure;
        taken.swap(waiters_);
    }
    for (auto& [id, waiter] : taken)
        waiter->resume(std::nullopt, failure);
    taken.clear();
    if (auto handler = onClose())
        handler(std::move(error));
}

ControlChannel::EnvelopeHandler ControlChannel::onUnsolicited() const
{
    std::lock_guard guard(lock_);
    return onUnsolicited_;
}

void ControlChannel::setOnUnsolicited(EnvelopeHandler handler)
{
    std::lock_guard guard(lock_);
    onUnsolicited_ = std::move(handler);
}

ControlChannel::FrameHandler ControlChannel::onFrame() const
{
    std::lock_guard guard(lock_);
    return onFrame_;
}

void ControlChannel::setOnFrame(FrameHandler handler)
{
    std::lock_guard guard(lock_);
    onFrame_ = std::move(handler);
}

ControlChannel::CloseHandler ControlChannel::onClose() const
{
    std::lock_guard guard(lock_);
    return onClose_;
}

void ControlChannel::setOnClose(CloseHandler handler)
{
    std::lock_guard guard(lock_);
    onClose_ = std::move(handler);
}

std::string ControlChannel::caseName(const ControlMessage& message)
{
    return std::string(message.caseName());
}

std::string ControlChannel::secondsText(std::chrono::milliseconds timeout)
{
    std::string text = fmt::format("{}", std::chrono::duration<double>(boundedTimeout(timeout)).count());
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

void ControlChannel::setNextIDForTesting(uint32_t id)
{
    std::lock_guard guard(lock_);
    nextID_ = id;
}

} // namespace amb
