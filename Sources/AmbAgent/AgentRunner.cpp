/*
 * Runs the agent's connection loop on a jthread that run starts and stop ends. In connect mode,
 * dialLoop repeatedly calls dialOnce, which dials each planned channel, attaches it to the service
 * on the main thread, exchanges hellos and arms a DialRound. The loop then waits for that round to
 * end and dials again. In listen mode, listenLoop accepts this user's unix connections, and admit
 * holds each one behind a HandshakeGate until the host's hello or a timeout. current_ and
 * listener_, guarded by lock_, let stop close whatever the thread is blocked on.
 */
#include "AmbAgent/AgentRunner.h"

#include "AmbAgent/AgentService.h"
#include "AmbAgent/BlockingRequest.h"
#include "AmbAgent/DialRound.h"
#include "AmbAgent/HandshakeGate.h"
#include "AmbAgent/ProcessExit.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/SocketListener.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/TimerQueue.h"
#include "AmbStream/Transport/WireConnection.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>

namespace amb {
namespace {

using namespace std::chrono_literals;

// Until a host has said hello, its frames stay small.
constexpr uint32_t unauthenticatedPayloadLimit = 65536;
// How long listening rests after an accept that failed for want of resources.
constexpr std::chrono::milliseconds acceptPause = 100ms;

// Failures from a lack of descriptors, buffers or memory, or from a peer that left, are worth
// retrying; any other code ends listening.
bool isTransientAcceptError(int code)
{
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM || code == ECONNABORTED;
}

void pauseFor(std::chrono::milliseconds duration, std::stop_token stop)
{
    // The mutex exists only because the condition variable needs one.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock guard(mutex);
    // The predicate is always false, so the wait ends only when the duration passes or a stop is
    // requested.
    wake.wait_for(guard, stop, duration, [] { return false; });
}

bool isHostHello(const std::optional<ControlMessage>& message)
{
    const auto* hello = message ? message->get<ControlMessage::hello>() : nullptr;
    // Only a host hello at protocol version 1 passes; an agent hello, another version or no reply
    // fails.
    return hello && hello->value.role == Hello::Role::host && hello->value.protocolVersion == 1;
}

std::string descriptions(const std::vector<SocketEndpoint>& endpoints)
{
    // Comma-separated, for example "a,b,c" for three endpoints.
    std::string text;
    for (const auto& endpoint : endpoints)
        text += (text.empty() ? "" : ",") + endpoint.description();
    return text;
}

} // namespace

AgentRunner::AgentRunner(AgentConfig config, std::shared_ptr<AgentService> service)
    : AgentRunner(std::move(config), std::move(service), Hooks {})
{
}

AgentRunner::AgentRunner(AgentConfig config, std::shared_ptr<AgentService> service, Hooks hooks)
    : config_(std::move(config)), service_(std::move(service)), hooks_(std::move(hooks))
{
    // Unset hooks get the real pause and peer check, so tests replace only what they need.
    if (!hooks_.pause)
        hooks_.pause = pauseFor;
    if (!hooks_.peerIsThisUser)
        hooks_.peerIsThisUser = peerIsThisUser;
}

AgentRunner::~AgentRunner()
{
    // Any thread is joined here without serving the main thread.
    stop();
}

void AgentRunner::run()
{
    // A mode that is neither variant starts no thread.
    if (const auto* listen = config_.mode.listen()) {
        thread_ = std::jthread([this, endpoint = listen->endpoint](std::stop_token stop) { listenLoop(stop, endpoint); });
    } else if (const auto* connect = config_.mode.connect()) {
        thread_ = std::jthread([this, endpoints = connect->endpoints](std::stop_token stop) { dialLoop(stop, endpoints); });
    }
}

void AgentRunner::stop()
{
    // A runner that never started, or was already stopped, returns at once, so a second stop is
    // harmless.
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    std::shared_ptr<DialRound> round;
    std::shared_ptr<SocketListener> listener;
    {
        // The pointers are copied under the lock and closed outside it, so the loop can take the
        // lock while it unwinds.
        std::lock_guard guard(lock_);
        round = current_;
        listener = listener_;
    }
    if (listener)
        listener->close();
    if (round)
        round->closeAll();
    // The loop may be waiting for the main thread to attach a channel: keep serving it until the loop ends.
    if (MainThread::isCurrent()) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The join runs on a helper thread while this thread handles events in 10 ms slices until
        // the join is done.
        std::jthread joiner([this, finished] {
            thread_.join();
            finished->store(true);
        });
        while (!finished->load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else {
        thread_.join();
    }
}

void AgentRunner::exitWith(int status)
{
    // The exit hook takes the place of the real process exit.
    if (hooks_.exit)
        hooks_.exit(status);
    else
        exitProcess(status);
}

AgentRunner::Plan AgentRunner::plan(const std::vector<SocketEndpoint>& endpoints)
{
    // With one or two endpoints, the first carries all three channels and a second is ignored.
    // With three or more, they map in order and extras are ignored. An empty list gives an empty
    // plan.
    if (endpoints.empty())
        return {};
    if (endpoints.size() < 3)
        return {{endpoints[0], Channel::control}, {endpoints[0], Channel::video}, {endpoints[0], Channel::input}};
    return {{endpoints[0], Channel::control}, {endpoints[1], Channel::video}, {endpoints[2], Channel::input}};
}

void AgentRunner::dialLoop(std::stop_token stop, std::vector<SocketEndpoint> defaults)
{
    constexpr std::chrono::milliseconds firstPause = 500ms;
    constexpr std::chrono::milliseconds longestPause = 5000ms;
    std::chrono::milliseconds pause = firstPause;
    // After failures the pause grows 500, 1000, 2000, 4000, then stays at 5000 ms.
    while (!stop.stop_requested()) {
        // Endpoints are chosen anew for each attempt, so a change of gateway applies on the next
        // dial.
        auto round = dialOnce(config_.currentEndpoints(defaults), stop);
        if (!round) {
            if (stop.stop_requested())
                return;
            hooks_.pause(pause, stop);
            pause = std::min(longestPause, pause * 2);
            continue;
        }
        {
            std::lock_guard guard(lock_);
            current_ = round;
        }
        // A false result is taken as a stop request and ends the loop without an exit.
        const bool ended = round->waitUntilEnded(stop);
        {
            std::lock_guard guard(lock_);
            current_ = nullptr;
        }
        if (!ended)
            return;
        if (config_.exitOnDisconnect) {
            exitWith(0);
            return;
        }
        // A round that connected resets the back-off, so a later drop redials after 500 ms.
        pause = firstPause;
    }
}

std::shared_ptr<DialRound> AgentRunner::dialOnce(const std::vector<SocketEndpoint>& endpoints, std::stop_token stop)
{
    auto round = std::make_shared<DialRound>();
    const Plan steps = plan(endpoints);
    // No endpoint to dial counts as a failed attempt.
    if (steps.empty())
        return nullptr;
    {
        std::lock_guard guard(lock_);
        // Published before the first dial so that stop can close channels that a half-finished
        // attempt has opened.
        current_ = round;
    }
    // Closes what the attempt opened; the attempt failed.
    auto giveUp = [&]() -> std::shared_ptr<DialRound> {
        round->closeAll();
        std::lock_guard guard(lock_);
        current_ = nullptr;
        return nullptr;
    };
    for (const auto& [endpoint, kind] : steps) {
        if (stop.stop_requested()) {
            return giveUp();
        }
        const std::string marker(Channels::rawValue(kind));
        UniqueFd fd;
        try {
            fd = connectSocket(endpoint);
        } catch (const std::exception&) {
            return giveUp();
        }
        // A unix socket of another user could be anyone's: only this user's host is spoken to.
        if (endpoint.isUnix() && !hooks_.peerIsThisUser(fd.get())) {
            log_.error("refused a host socket of another user on {}", endpoint.description());
            return giveUp();
        }
        // Each connection is named "agent-" plus the channel's raw value.
        auto channel = ControlChannel::make(WireConnection::make(std::move(fd), "agent-" + marker));
        // The flag marks the control channel, whose close ends the round.
        round->add(channel, kind == Channel::control);
        std::weak_ptr<DialRound> weakRound = round;
        // The lambda captures by reference, so this thread waits here for the main thread; that is
        // why stop keeps the main thread serving events.
        MainThread::run([&] {
            service_->attach(channel, {kind});
            if (kind != Channel::control)
                return;
            // The close handler that attach set is chained, not replaced, so the service detaches
            // and the round learns of the close. The round is held weakly so the channel does not
            // keep it alive.
            auto previous = channel->onClose();
            channel->setOnClose([previous, weakRound](std::exception_ptr error) {
                if (previous)
                    previous(error);
                if (auto owner = weakRound.lock())
                    owner->controlClosed();
            });
        });
        // Started only after attach has set the handlers, so no frame arrives unhandled.
        channel->start();
        Hello hello = AgentService::agentHelloBase();
        // The channel's marker is added to the capabilities so the host can tell which channel
        // this connection carries.
        hello.capabilities.push_back(marker);
        const auto reply = BlockingRequest::run(channel, ControlMessage(ControlMessage::hello{hello}),
                                                hooks_.helloTimeout);
        // A timeout, a missing reply or a wrong reply gives up the whole attempt, closing the
        // channels already dialled.
        if (!isHostHello(reply)) {
            log_.error("handshake failed on {}", marker);
            return giveUp();
        }
        // Posts are allowed only after the host has answered; the service ignores channels that
        // are not control.
        MainThread::run([&] { service_->openForPosts(channel); });
    }
    if (!round->arm()) {
        return giveUp();
    }
    log_.info("connected to host on {}", descriptions(endpoints));
    return round;
}

void AgentRunner::listenLoop(std::stop_token stop, SocketEndpoint endpoint)
{
    if (!endpoint.isUnix()) {
        log_.error("cannot listen on {} (unix sockets only)", endpoint.description());
        exitWith(1);
        return;
    }
    std::shared_ptr<SocketListener> listener;
    try {
        // Listens with a backlog of 8.
        listener = std::make_shared<SocketListener>(endpoint, 8);
    } catch (const std::exception&) {
        log_.error("cannot listen on {} (unix sockets only)", endpoint.description());
        exitWith(1);
        return;
    }
    {
        std::lock_guard guard(lock_);
        listener_ = listener;
    }
    // Checked after listener_ is published: a stop that came earlier found nothing to close and
    // would leave accept blocked.
    if (stop.stop_requested())
        return;
    // Printed and flushed at once so a parent reading stdout sees the line as soon as the socket
    // is ready.
    std::printf("AmbrelAgent listening on %s\n", endpoint.description().c_str());
    std::fflush(stdout);

    uint64_t admitted = 0;
    for (;;) {
        UniqueFd fd;
        try {
            fd = listener->accept();
        } catch (const SocketError& error) {
            // Out of descriptors or memory for a moment, or a peer that left before it was taken: held
            // connections end and free what they hold, so listening goes on after a short pause.
            if (stop.stop_requested() || !isTransientAcceptError(error.code))
                return;
            hooks_.pause(acceptPause, stop);
            continue;
        } catch (const std::exception&) {
            // Any other failure, such as the listener being closed by stop, ends the loop.
            return;
        }
        if (!hooks_.peerIsThisUser(fd.get())) {
            log_.error("rejected a connection from another user");
            continue;
        }
        ++admitted;
        // The descriptor is released to admit, which wraps it in a UniqueFd again; the count
        // numbers the connection names.
        admit(fd.release(), admitted);
    }
}

void AgentRunner::admit(int fd, uint64_t number)
{
    auto connection = WireConnection::make(UniqueFd(fd), "host-" + std::to_string(number));
    // Until the hello, a frame over 64 KiB is refused, so a silent or hostile peer cannot make the
    // agent buffer much.
    connection->setPayloadLimit(unauthenticatedPayloadLimit);
    auto channel = ControlChannel::make(connection);
    auto gate = std::make_shared<HandshakeGate>();
    std::weak_ptr<ControlChannel> weakChannel = channel;
    std::shared_ptr<AgentService> service = service_;

    // The first caller of decide wins the held channel; a later message, the close or the timeout
    // after a hello gets nothing.
    channel->setOnUnsolicited([weakChannel, gate, service](const ControlEnvelope& envelope) {
        auto channel = weakChannel.lock();
        if (!channel || !gate->decide())
            return;
        const auto* hello = envelope.message.get<ControlMessage::hello>();
        // Anything but a host hello as the first message closes the connection.
        if (!isHostHello(envelope.message) || !hello) {
            channel->close();
            return;
        }
        const std::set<Channel> channels = Channels::of(hello->value);
        // The limit is lifted only after the host has identified itself.
        channel->connection()->setPayloadLimit(std::nullopt);
        MainThread::run([&] { service->attach(channel, channels); });
        try {
            // A failed reply is ignored; the channel's close handler cleans up.
            channel->reply(envelope, ControlMessage(ControlMessage::hello{AgentService::agentHelloBase()}));
        } catch (const std::exception&) {
        }
        MainThread::run([&] { service->openForPosts(channel); });
    });
    // A connection that ends before it was decided lets go of its channel at once.
    channel->setOnClose([gate](std::exception_ptr) { gate->decide(); });
    {
        std::lock_guard guard(gate->lock);
        // The gate holds the only strong reference taken here; the callbacks hold the channel
        // weakly or not at all.
        gate->held = channel;
    }
    channel->start();
    // The timeout is rounded up to whole milliseconds. If no decision came first, the timer wins
    // the gate and closes the silent connection.
    TimerQueue::shared().after(std::chrono::ceil<std::chrono::milliseconds>(hooks_.handshakeTimeout),
                               [gate] {
                                   if (auto decided = gate->decide(); decided && *decided)
                                       (*decided)->close();
                               });
}

} // namespace amb
