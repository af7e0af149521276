/*
 * Keeps the agent's side of each host channel on the main thread. attach installs a channel's
 * frame, request and close handlers, openForPosts then lets control channels receive posts, and
 * detach drops closed channels and stops their streams. Host requests run as detached coroutines
 * through handle, which turns a thrown error into an error reply. startBackgroundWork hooks
 * clipboard changes and a 250 ms window poll, whose events go through postToControls to every open
 * control channel. Callbacks hold the service weakly, so they do nothing once it is gone.
 */
#include "AmbAgent/AgentService.h"

#include "AmbAgent/ProcessExit.h"
#include "AmbCore/Support/OsVersion.h"
#include "AmbQtCore/Detached.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbStream/Transport/WireConnection.h"

#include <QTimer>

#include <algorithm>

namespace amb {

// An empty tag that make passes to the constructor; services are built by make as shared_ptrs,
// which weak_from_this and shared_from_this require.
struct AgentService::Private {};

std::shared_ptr<AgentService> AgentService::make(AgentConfig config, AgentWorkers workers)
{
    return make(std::move(config), std::move(workers), Hooks {});
}

std::shared_ptr<AgentService> AgentService::make(AgentConfig config, AgentWorkers workers, Hooks hooks)
{
    return std::make_shared<AgentService>(std::move(config), std::move(workers), std::move(hooks), Private {});
}

AgentService::AgentService(AgentConfig config, AgentWorkers workers, Hooks hooks, Private)
    : config_(std::move(config)),
      workers_(std::move(workers)),
      hooks_(std::move(hooks)),
      started_(hooks_.now())
{
}

AgentService::~AgentService() = default;

Hello AgentService::agentHelloBase()
{
    // Read once and reused for every hello.
    static const std::string osVersion = operatingSystemVersion();
    // Protocol version 1, the same version isHostHello demands of the host.
    return Hello {1,
                  Hello::Role::agent,
                  std::string(AmbrelVersion::string),
                  osVersion,
                  std::string(AmbrelVersion::arch),
                  {"h264", "raw", "clipboard", "menus", std::string(Capability::streamUpdate)},
                  AgentProtocol::current};
}

void AgentService::startBackgroundWork()
{
    std::weak_ptr<AgentService> weak = weak_from_this();
    // Clipboard watching needs both the option and a worker; Simulation configurations turn the
    // option off.
    if (config_.clipboardSync && workers_.clipboard) {
        workers_.clipboard->onLocalChange = [weak](const ClipboardPayload& payload) {
            if (auto self = weak.lock())
                self->postClipboard(payload);
        };
        workers_.clipboard->start(0.5);
    }
    if (workers_.windowPoll)
        workers_.windowPoll->readMenuDeadlinesFrom([weak] {
            auto self = weak.lock();
            return self ? self->hideMenusOf_ : std::map<std::int32_t, std::chrono::steady_clock::time_point> {};
        });
    tracker_ = std::make_unique<QTimer>();
    tracker_->setInterval(250);
    QObject::connect(tracker_.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            self->trackWindows();
    });
    tracker_->start();
    // Polls once at once instead of waiting for the first 250 ms tick.
    trackWindows();
}

void AgentService::trackWindows()
{
    if (!workers_.windowPoll)
        return;
    const auto now = hooks_.now();
    // Expired deadlines are dropped before each poll; a deadline equal to now counts as expired.
    std::erase_if(hideMenusOf_, [&](const auto& entry) { return entry.second <= now; });
    for (const auto& event : workers_.windowPoll->poll())
        postWindowEvent(event);
}

void AgentService::attach(const std::shared_ptr<ControlChannel>& channel, const std::set<Channel>& channels)
{
    // An empty channel set means the connection carries everything, as when a single socket serves
    // all three channels.
    const bool carriesControl = channels.empty() || channels.count(Channel::control) > 0;
    attached_.push_back(channel);

    // A video channel always takes the video slot; an all-in-one channel takes it only when the
    // slot is empty.
    if (channels.count(Channel::video))
        videoConnection_ = channel->connection();
    else if (channels.empty() && !videoConnection_)
        videoConnection_ = channel->connection();

    std::shared_ptr<InputPath> input = workers_.input;
    // Input frames go to the input path directly from the handler, with no hop to the main thread.
    channel->setOnFrame([input](const WireMessage& message) {
        if (const auto* event = message.get<WireMessage::input>(); event && input)
            input->inject(event->event);
    });

    std::weak_ptr<AgentService> weakSelf = weak_from_this();
    std::weak_ptr<ControlChannel> weakChannel = channel;
    if (carriesControl) {
        controls_.push_back(channel);
        channel->setOnUnsolicited([weakSelf, weakChannel](const ControlEnvelope& envelope) {
            // Requests are moved to the main thread with a copy of the envelope; the coroutine
            // runs there if both the service and the channel still exist.
            MainThread::post([weakSelf, weakChannel, envelope] {
                auto self = weakSelf.lock();
                auto channel = weakChannel.lock();
                if (self && channel)
                    startDetached(self->handle(envelope, channel), "answer a host request");
            });
        });
    }
    channel->setOnClose([weakSelf, weakChannel](std::exception_ptr) {
        MainThread::post([weakSelf, weakChannel] {
            if (auto self = weakSelf.lock())
                self->detach(weakChannel);
        });
    });
}

void AgentService::openForPosts(const std::shared_ptr<ControlChannel>& channel)
{
    // Only channels that attach recorded as control can be opened; others are ignored.
    if (std::find(controls_.begin(), controls_.end(), channel) != controls_.end())
        openForPosts_.insert(channel.get());
}

QCoro::Task<void> AgentService::handle(ControlEnvelope envelope, std::shared_ptr<ControlChannel> channel)
{
    // Keeps the service alive across the coroutine's suspensions.
    auto keepAlive = shared_from_this();
    std::optional<ControlMessage> reply;
    std::string failure;
    try {
        reply = co_await respond(envelope.message);
    } catch (const Error& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // A failure that threw nothing leaves the text empty; the host still gets an error reply
    // instead of silence.
    if (!reply) {
        log_.error("request failed: {}", failure);
        reply = ControlMessage(ControlMessage::error{ErrorInfo {"failed", failure}});
    }
    try {
        channel->reply(envelope, *reply);
    } catch (const std::exception&) {
        // The channel closed while the request ran; its close handler cleans up.
    }
}

void AgentService::detach(const std::weak_ptr<ControlChannel>& weakChannel)
{
    const auto channel = weakChannel.lock();
    if (channel) {
        channel->setOnUnsolicited(nullptr);
        channel->setOnFrame(nullptr);
    }
    auto gone = [&](const std::shared_ptr<ControlChannel>& candidate) {
        // Besides the closing channel, any other channel whose connection has closed is swept out
        // and loses its post permission.
        const bool remove = candidate == channel || candidate->connection()->isClosed();
        if (remove)
            openForPosts_.erase(candidate.get());
        return remove;
    };
    std::erase_if(controls_, gone);
    std::erase_if(attached_, gone);

    // Only the streams of the closed video connection are stopped here; those of other connections
    // keep running.
    if (videoConnection_ && videoConnection_->isClosed()) {
        auto closed = std::exchange(videoConnection_, nullptr);
        if (workers_.streams)
            startDetached(workers_.streams->stopAll(closed), "stop the streams of a closed video channel");
    }
    // With no control channel left, every stream stops, and an exit-on-disconnect configuration
    // ends the process with status 0.
    if (controls_.empty()) {
        if (workers_.streams)
            startDetached(workers_.streams->stopAll(), "stop every stream");
        if (config_.exitOnDisconnect) {
            log_.notice("host disconnected; exiting (simulation)");
            if (hooks_.exit)
                hooks_.exit(0);
            else
                exitProcess(0);
        }
    }
}

void AgentService::postToControls(const ControlMessage& message)
{
    for (const auto& channel : controls_) {
        // Channels not yet opened, because their hello is not complete, are skipped.
        if (!openForPosts_.count(channel.get()))
            continue;
        try {
            channel->post(message);
        } catch (const std::exception&) {
            // A failed post is ignored: the next channel still gets the message, the close handler cleans up.
        }
    }
}

void AgentService::postWindowEvent(const WindowEvent& event)
{
    postToControls(ControlMessage(ControlMessage::windowEvent{event}));
}

void AgentService::postClipboard(const ClipboardPayload& payload)
{
    postToControls(ControlMessage(ControlMessage::clipboard{payload}));
}

} // namespace amb
