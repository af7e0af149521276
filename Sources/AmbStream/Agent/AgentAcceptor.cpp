/*
 * Wraps each accepted socket in a connection and a control channel, and keeps it in handshaking_
 * until its first unsolicited message or the handshake timer, whichever comes first. That message
 * must be an agent hello. A control hello becomes the AgentLink, while a video or input hello is
 * attached to the link or parked until one exists. Threads blocked in waitForLink are woken when a
 * control link is made or giveUp is called. All shared state is under lock_.
 */
#include "AmbStream/Agent/AgentAcceptor.h"

#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/TimerQueue.h"
#include "AmbStream/Transport/WireConnection.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace amb {

// Defined only here, so code elsewhere cannot build the tag and must go through make; the
// constructor stays public because std::make_shared needs it.
struct AgentAcceptor::Private {};

std::shared_ptr<AgentAcceptor> AgentAcceptor::make(Hello hostHello, std::chrono::milliseconds timeout)
{
    return std::make_shared<AgentAcceptor>(std::move(hostHello), timeout, Private {});
}

AgentAcceptor::AgentAcceptor(Hello hostHello, std::chrono::milliseconds timeout, Private)
    : hostHello_(std::move(hostHello)), timeout_(timeout)
{
}

bool AgentAcceptor::FirstMessageGate::take()
{
    std::lock_guard guard(mutex);
    // exchange returns the old flag, so the first caller sees false and gets true, and every later
    // caller gets false.
    return !std::exchange(used, true);
}

void AgentAcceptor::LinkWaiter::resume(std::shared_ptr<AgentLink> made)
{
    {
        std::lock_guard guard(mutex);
        link = std::move(made);
    }
    done.notify_all();
}

void AgentAcceptor::LinkWaiter::fail(std::exception_ptr reason)
{
    {
        std::lock_guard guard(mutex);
        failure = std::move(reason);
    }
    done.notify_all();
}

void AgentAcceptor::accept(UniqueFd fd, const std::string& label, std::optional<Channel> expected)
{
    auto connection = WireConnection::make(std::move(fd), label);
    // Set before start(), so nothing is read under a lifted limit before the hello has been
    // accepted.
    connection->setPayloadLimit(unauthenticatedPayloadLimit);
    auto channel = ControlChannel::make(connection);
    {
        std::unique_lock guard(lock_);
        // At most maxPending channels wait for a hello at once; with 8 already waiting, a ninth
        // socket is closed without a reply.
        if (handshaking_.size() >= maxPending) {
            guard.unlock();
            log_.error("too many pending agent handshakes; dropping {}", label);
            connection->close();
            return;
        }
        // The map keeps the channel alive after accept returns, and the callbacks below capture
        // only weak pointers and the raw key.
        handshaking_[channel.get()] = channel;
    }
    // Shared by the hello handler and the timer: whichever takes it first handles the connection,
    // and the other does nothing.
    auto gate = std::make_shared<FirstMessageGate>();
    std::weak_ptr<AgentAcceptor> weakSelf = weak_from_this();
    std::weak_ptr<ControlChannel> weakChannel = channel;
    const ControlChannel* key = channel.get();

    channel->setOnUnsolicited([weakSelf, weakChannel, gate, expected](const ControlEnvelope& envelope) {
        auto self = weakSelf.lock();
        auto channel = weakChannel.lock();
        if (!self || !channel || !gate->take())
            return;
        self->removeHandshaking(channel.get());
        self->checkHello(channel, envelope, expected);
    });
    channel->setOnClose([weakSelf, key](std::exception_ptr) {
        if (auto self = weakSelf.lock())
            self->removeHandshaking(key);
    });
    channel->start();

    // Holds only weak references, so it does nothing for a connection that has already said hello
    // or for an acceptor that is gone.
    TimerQueue::shared().after(timeout_, [weakSelf, weakChannel, gate, label] {
        auto self = weakSelf.lock();
        auto channel = weakChannel.lock();
        if (!self || !channel || !gate->take())
            return;
        self->removeHandshaking(channel.get());
        self->log_.error("agent connection {} sent no hello; closed", label);
        channel->close();
    });
}

void AgentAcceptor::removeHandshaking(const ControlChannel* channel)
{
    std::shared_ptr<ControlChannel> removed;
    std::lock_guard guard(lock_);
    if (auto found = handshaking_.find(channel); found != handshaking_.end()) {
        // Released after the lock: the last reference may go with it.
        removed = std::move(found->second);
        handshaking_.erase(found);
    }
}

void AgentAcceptor::checkHello(const std::shared_ptr<ControlChannel>& channel, const ControlEnvelope& envelope,
                               std::optional<Channel> expected)
{
    const auto* helloCase = envelope.message.get<ControlMessage::hello>();
    const Hello* hello = helloCase ? &helloCase->value : nullptr;
    // Any other first message, or a hello with another version or role, is refused.
    if (!hello || hello->protocolVersion != 1 || hello->role != Hello::Role::agent)
        return refuse(channel, envelope, "expected agent hello v1");
    // On a dedicated port the hello must list exactly that channel: with video expected, a hello
    // for video and input is refused.
    if (expected && Channels::of(*hello) != std::set<Channel> {*expected})
        return refuse(channel, envelope,
                      "channel does not match port (" + std::string(Channels::rawValue(*expected)) + ")");
    if (!registerChannel(channel, *hello))
        return refuse(channel, envelope, "an agent is already connected");
    // The payload cap is lifted only once the channel is registered, so a refused channel keeps it
    // until it closes.
    channel->connection()->setPayloadLimit(std::nullopt);
    try {
        channel->reply(envelope, ControlMessage(ControlMessage::hello{hostHello_}));
    } catch (const std::exception&) {
    }
}

void AgentAcceptor::refuse(const std::shared_ptr<ControlChannel>& channel, const ControlEnvelope& envelope,
                           const std::string& reason)
{
    log_.error("refused agent connection: {}", reason);
    try {
        channel->reply(envelope, ControlMessage(ControlMessage::error{ErrorInfo {"handshake", reason}}));
    } catch (const std::exception&) {
    }
    channel->close();
}

bool AgentAcceptor::hasLiveLinkLocked() const
{
    // The caller holds lock_. A link whose control connection has closed counts as absent, so a
    // reconnecting agent may replace it.
    return link_ && !link_->control()->connection()->isClosed();
}

bool AgentAcceptor::registerChannel(const std::shared_ptr<ControlChannel>& channel, const Hello& hello)
{
    const std::set<Channel> channels = Channels::of(hello);
    std::shared_ptr<AgentLink> made;
    std::map<uint64_t, std::shared_ptr<LinkWaiter>> taken;
    {
        std::lock_guard guard(lock_);
        // A hello with no channels or with control makes a new link; a hello with only side
        // channels is attached instead.
        if (channels.empty() || channels.count(Channel::control)) {
            if (hasLiveLinkLocked())
                return false;
            made = AgentLink::make(channel, hello);
            if (link_)
                link_->close();
            link_ = made;
            if (pendingVideo_)
                made->attachVideoChannel(std::exchange(pendingVideo_, nullptr));
            if (pendingInput_)
                made->attachInputChannel(std::exchange(pendingInput_, nullptr));
            taken.swap(waiters_);
        } else {
            const bool video = channels.count(Channel::video) > 0;
            channel->setOnUnsolicited(nullptr);
            if (hasLiveLinkLocked()) {
                // A hello listing video and input but not control is treated as video.
                if (video)
                    link_->attachVideoChannel(channel);
                else
                    link_->attachInputChannel(channel);
            } else {
                auto& parked = video ? pendingVideo_ : pendingInput_;
                // Only one channel of each kind is parked; a newer one closes the earlier one.
                if (auto displaced = std::exchange(parked, channel))
                    displaced->close();
            }
        }
    }
    for (auto& [number, waiter] : taken)
        waiter->resume(made);
    std::string names;
    std::vector<std::string> raw;
    for (Channel c : channels)
        raw.emplace_back(Channels::rawValue(c));
    std::sort(raw.begin(), raw.end());
    for (const auto& name : raw)
        names += (names.empty() ? "" : ",") + name;
    log_.info("agent connection: {}", names);
    return true;
}

std::shared_ptr<AgentLink> AgentAcceptor::waitForLink(std::chrono::milliseconds timeout)
{
    auto waiter = std::make_shared<LinkWaiter>();
    uint64_t number;
    {
        std::lock_guard guard(lock_);
        if (hasLiveLinkLocked())
            return link_;
        // A failure from giveUp is kept, so every later call made without a live link throws it at
        // once.
        if (failure_)
            std::rethrow_exception(failure_);
        number = ++nextWaiter_;
        waiters_[number] = waiter;
    }
    const auto deadline = deadlineAfter(timeout);
    {
        std::unique_lock guard(waiter->mutex);
        waiter->done.wait_until(guard, deadline, [&] { return waiter->link || waiter->failure; });
    }
    bool timedOut;
    {
        std::lock_guard guard(lock_);
        // Still listed means no one took the waiter, so the wait really timed out; if it was
        // taken, resume or fail is about to be called on it.
        timedOut = waiters_.erase(number) > 0;
    }
    if (timedOut)
        throw ControlError("timeout", "guest agent did not connect within "
                           + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(boundedTimeout(timeout)).count())
                           + " s");
    std::unique_lock guard(waiter->mutex);
    // No deadline here: this only waits for the resume or fail already under way for a taken
    // waiter.
    waiter->done.wait(guard, [&] { return waiter->link || waiter->failure; });
    if (!waiter->link)
        std::rethrow_exception(waiter->failure);
    return waiter->link;
}

void AgentAcceptor::giveUp(std::exception_ptr failure)
{
    std::map<uint64_t, std::shared_ptr<LinkWaiter>> taken;
    {
        std::lock_guard guard(lock_);
        if (hasLiveLinkLocked())
            return;
        failure_ = failure;
        taken.swap(waiters_);
    }
    for (auto& [number, waiter] : taken)
        waiter->fail(failure);
}

std::shared_ptr<AgentLink> AgentAcceptor::currentLink() const
{
    std::lock_guard guard(lock_);
    return link_;
}

} // namespace amb
