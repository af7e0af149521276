/*
 * Joins one agent's control channel with optional video and input channels. Frames from control or
 * video go to a single video handler, and unsolicited control messages go to a single event
 * handler. Input events go out on the input channel if one is attached, and on control otherwise.
 * Handlers and channels are copied out of lock_ before use, so none is called under it.
 */
#include "AmbStream/Agent/AgentLink.h"

#include "AmbCore/Support/SerialQueue.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <utility>

namespace amb {

struct AgentLink::Private {};

namespace {
// With more than 255 events waiting, all input is dropped; with more than 31, mouse moves are
// dropped while other kinds still queue.
constexpr int maxPendingInputs = 255;
constexpr int maxPendingMoves = 31;
} // namespace

std::shared_ptr<AgentLink> AgentLink::make(std::shared_ptr<ControlChannel> control, Hello agentHello)
{
    auto link = std::make_shared<AgentLink>(std::move(control), std::move(agentHello), Private {});
    // The handlers need weak_from_this, which works only once a shared_ptr owns the object, so
    // they are set after construction.
    link->installControlHandlers();
    return link;
}

AgentLink::AgentLink(std::shared_ptr<ControlChannel> control, Hello agentHello, Private)
    : control_(std::move(control)), agentHello_(std::move(agentHello))
{
}

AgentLink::~AgentLink()
{
    // The last reference may go on the input queue's own thread, which cannot join itself.
    if (inputQueue_ && inputQueue_->isCurrent())
        TimerQueue::shared().after(std::chrono::milliseconds(0), [queue = std::move(inputQueue_)] {});
}

void AgentLink::installControlHandlers()
{
    std::weak_ptr<AgentLink> weak = weak_from_this();
    control_->setOnFrame([weak](const WireMessage& message) {
        if (auto self = weak.lock())
            self->forwardVideo(message);
    });
    control_->setOnUnsolicited([weak](const ControlEnvelope& envelope) {
        auto self = weak.lock();
        if (!self)
            return;
        EventHandler handler;
        {
            std::lock_guard guard(self->lock_);
            handler = self->eventHandler_;
        }
        // Copied under the lock and called outside it, so the handler may call back into this
        // link.
        if (handler)
            handler(envelope);
    });
}

void AgentLink::forwardVideo(const WireMessage& message)
{
    const auto* video = message.get<WireMessage::video>();
    if (!video)
        return;
    VideoHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = videoHandler_;
    }
    // A copy taken just before invalidate may still be called once after it.
    if (handler)
        handler(video->header, video->data);
}

std::shared_ptr<ControlChannel> AgentLink::video() const
{
    std::lock_guard guard(lock_);
    return video_;
}

std::shared_ptr<ControlChannel> AgentLink::input() const
{
    std::lock_guard guard(lock_);
    return input_;
}

AgentLink::VideoHandler AgentLink::onVideo(VideoHandler handler)
{
    std::lock_guard guard(lock_);
    // Returns the replaced handler, so a caller can put it back later.
    return std::exchange(videoHandler_, std::move(handler));
}

void AgentLink::onEvent(EventHandler handler)
{
    std::lock_guard guard(lock_);
    eventHandler_ = std::move(handler);
}

void AgentLink::sendInput(const InputEvent& event)
{
    std::shared_ptr<WireConnection> connection;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(lock_);
        // For example, with 40 events waiting a mouse move is dropped but a click is queued; with
        // 256 waiting, both are dropped.
        if (pendingInputs_ > maxPendingInputs
            || (pendingInputs_ > maxPendingMoves && event.kind == InputEvent::Kind::mouseMove))
            return;
        // The connection is chosen now, so an input channel attached later serves only later
        // events.
        connection = input_ ? input_->connection() : control_->connection();
        // With nothing of ours on the way and the socket keeping up, the event leaves from here: the socket
        // takes it without waiting, and a hand-over to the sending thread would only add its wake-up.
        if (pendingInputs_ == 0) {
            try {
                if (connection->sendAsyncIfIdle(WireMessage(WireMessage::input{event})))
                    return;
            } catch (const std::exception&) {
                return; // a closed connection; the sending thread would drop the event the same way
            }
        }
        // Counted before queueing; the task decrements it after its send, whether or not the send
        // succeeded, as long as the link still exists.
        ++pendingInputs_;
        if (!inputQueue_)
            inputQueue_ = std::make_shared<SerialQueue>("amb.input.send");
        queue = inputQueue_;
    }
    std::weak_ptr<AgentLink> weak = weak_from_this();
    queue->async([weak, connection, event] {
        try {
            connection->send(WireMessage(WireMessage::input{event}));
        } catch (const std::exception&) {
        }
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->lock_);
            --self->pendingInputs_;
        }
    });
}

void AgentLink::invalidate()
{
    std::lock_guard guard(lock_);
    // Only the handlers are cleared; the channels stay open until close().
    videoHandler_ = nullptr;
    eventHandler_ = nullptr;
}

void AgentLink::close()
{
    std::shared_ptr<ControlChannel> video;
    std::shared_ptr<ControlChannel> input;
    {
        std::lock_guard guard(lock_);
        video = video_;
        input = input_;
    }
    if (video)
        video->close();
    if (input)
        input->close();
    // Side channels are closed before control, all outside the lock.
    control_->close();
}

void AgentLink::attachVideoChannel(std::shared_ptr<ControlChannel> channel)
{
    std::shared_ptr<ControlChannel> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(video_, channel);
    }
    // A replaced channel would otherwise keep its socket and reader thread until the agent hangs up.
    if (previous && previous != channel)
        previous->close();
    std::weak_ptr<AgentLink> weak = weak_from_this();
    // Frames on the video channel take the same path as frames on control.
    channel->setOnFrame([weak](const WireMessage& message) {
        if (auto self = weak.lock())
            self->forwardVideo(message);
    });
}

void AgentLink::attachInputChannel(std::shared_ptr<ControlChannel> channel)
{
    std::shared_ptr<ControlChannel> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(input_, channel);
    }
    // Attaching the same channel again leaves it open.
    if (previous && previous != channel)
        previous->close();
}

} // namespace amb
