// A stand-in for the guest agent, for the transport tests. It dials the host once per channel, says hello on
// each, and answers requests on the control channel:
//   quitApp {pid}       → ok after pid milliseconds (so replies can overtake each other)
//   status              → status whose activeStreams holds the number of input events received
//   requestKeyframe {s} → one video frame of stream s on the video channel, then ok
//   pressMenu           → never answered (time-outs)
//   anything else       → error "failed"
// It ends when the host closes the control connection.
// Options: --connect <endpoint> (required), --sim-root <path> (ignored), --ignore-term (ignore SIGTERM and
// stay after the link ends), --pid-file <path>, --exit-after-hello, --as-uid <uid> (drop to that user first;
// exit 0 when the host closes the connection without a reply, 3 otherwise).
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Agent/Channel.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/SocketEndpoint.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace amb;

namespace {

// Together with `ended` and `controlClosed`, this lets main sleep until the control channel's
// close handler reports that the host hung up.
std::mutex mutex;
std::condition_variable ended;
bool controlClosed = false;
// Counted from the input channel's frame callback and read when answering a status request, hence
// atomic.
std::atomic<uint32_t> inputEvents {0};

Hello agentHello(Channel channel)
{
    // Each channel's hello lists the shared capabilities plus that channel's raw name. The host
    // can then tell which connection is which.
    return Hello {1, Hello::Role::agent, std::string(AmbrelVersion::string), "fixture",
                  std::string(AmbrelVersion::arch),
                  {"h264", "raw", "clipboard", "menus", "stream-update", std::string(Channels::rawValue(channel))},
                  2};
}

int dropToUser(const SocketEndpoint& endpoint, uid_t uid)
{
    // The group is changed first, to the same numeric value as the uid; once setuid has dropped
    // privileges, setgid could no longer succeed. Exit 2 means either call failed.
    if (::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0)
        return 2;
    auto fd = connectSocket(endpoint);
    auto connection = WireConnection::make(std::move(fd), "refused");
    // Shared with the reader thread, which may still be finishing when this function returns.
    struct Outcome {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool answered = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // A received message only marks `answered`; the close handler marks `done` and wakes the
    // waiter. The exit status is 3 if the host replied before closing, 0 if not.
    connection->start(
        [outcome](const WireMessage&) {
            std::lock_guard g(outcome->m);
            outcome->answered = true;
        },
        [outcome](std::exception_ptr) {
            std::lock_guard g(outcome->m);
            outcome->done = true;
            outcome->cv.notify_all();
        });
    try {
        // A send failure is swallowed, so the outcome is still decided by how the connection ends.
        connection->send(WireMessage(WireMessage::control{ControlEnvelope {1, std::nullopt, ControlMessage(ControlMessage::hello{agentHello(Channel::control)})}}));
    } catch (const std::exception&) {
    }
    std::unique_lock g(outcome->m);
    // Exit 4 if the connection has not closed within 5 seconds.
    if (!outcome->cv.wait_for(g, std::chrono::seconds(5), [&] { return outcome->done; }))
        return 4;
    return outcome->answered ? 3 : 0;
}

void answer(const std::shared_ptr<ControlChannel>& control, const std::shared_ptr<ControlChannel>& video,
            const ControlEnvelope& envelope)
{
    const ControlMessage& message = envelope.message;
    if (auto* quit = message.get<ControlMessage::quitApp>()) {
        // The pid field is reused as a delay in milliseconds. Two quitApp requests with delays 300
        // and 100 get their replies in reverse order.
        const int delay = quit->pid;
        // The reply is sent later from the timer thread. The envelope is copied into the timer
        // callback, and a failure there is dropped in case the link has closed by then.
        TimerQueue::shared().after(std::chrono::milliseconds(delay), [control, envelope] {
            try {
                control->reply(envelope, ControlMessage(ControlMessage::ok{}));
            } catch (const std::exception&) {
            }
        });
        return;
    }
    try {
        if (message.is<ControlMessage::status>()) {
            AgentStatus status {1.0, {inputEvents.load()}, true, true, std::nullopt, std::nullopt};
            control->reply(envelope, ControlMessage(ControlMessage::status{status}));
        } else if (auto* keyframe = message.get<ControlMessage::requestKeyframe>()) {
            VideoFrameHeader header {};
            header.streamID = keyframe->streamID;
            header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
            header.flags = VideoFrameHeader::Flags::keyframe();
            // The video frame goes out on the video channel before the ok on control.
            video->connection()->send(WireMessage(WireMessage::video{header, Bytes {1, 2, 3}}));
            control->reply(envelope, ControlMessage(ControlMessage::ok{}));
        } else if (message.is<ControlMessage::pressMenu>()) {
            // Never answered.
        } else {
            control->reply(envelope, ControlMessage(ControlMessage::error{ErrorInfo {"failed", "unsupported"}}));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FixtureAgent: %s\n", error.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<SocketEndpoint> endpoint;
    bool ignoreTerm = false;
    bool exitAfterHello = false;
    std::optional<uid_t> asUser;
    std::string pidFile;
    // Options missing their value at the end, and unknown options, are skipped silently.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--connect" && hasValue)
            endpoint = SocketEndpoint::fromString(argv[++i]);
        else if (option == "--sim-root" && hasValue)
            ++i;
        else if (option == "--pid-file" && hasValue)
            pidFile = argv[++i];
        else if (option == "--as-uid" && hasValue)
            asUser = uid_t(std::stoul(argv[++i]));
        else if (option == "--ignore-term")
            ignoreTerm = true;
        else if (option == "--exit-after-hello")
            exitAfterHello = true;
    }
    if (!endpoint) {
        std::fprintf(stderr, "FixtureAgent: --connect <endpoint> is required\n");
        // Exit code 64 when no endpoint was given.
        return 64;
    }
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    if (!pidFile.empty())
        std::ofstream(pidFile) << ::getpid();
    if (asUser)
        return dropToUser(*endpoint, *asUser);

    int status = 0;
    try {
        std::vector<std::shared_ptr<ControlChannel>> channels;
        // One connection per channel, each tagged with the channel's raw name minus its first
        // eight characters. The indexes below follow the order of Channels::allCases.
        for (Channel channel : Channels::allCases) {
            auto connection = WireConnection::connect(*endpoint, "agent-" + std::string(Channels::rawValue(channel)).substr(8));
            channels.push_back(ControlChannel::make(connection));
        }
        auto control = channels[0];
        auto video = channels[1];
        auto input = channels[2];
        control->setOnClose([](std::exception_ptr) {
            {
                std::lock_guard g(mutex);
                controlClosed = true;
            }
            ended.notify_all();
        });
        // The handler is stored inside the control channel, so it holds weak pointers to avoid a
        // reference cycle. Requests arriving during shutdown are dropped.
        std::weak_ptr<ControlChannel> weakControl = control, weakVideo = video;
        control->setOnUnsolicited([weakControl, weakVideo](const ControlEnvelope& envelope) {
            auto c = weakControl.lock();
            auto v = weakVideo.lock();
            if (c && v)
                answer(c, v, envelope);
        });
        input->setOnFrame([](const WireMessage& message) {
            if (message.get<WireMessage::input>())
                ++inputEvents;
        });
        for (auto& channel : channels)
            channel->start();
        // Hellos are sent only after every channel has started, each with a 5-second timeout.
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i]->request(ControlMessage(ControlMessage::hello{agentHello(Channels::allCases[i])}), std::chrono::seconds(5));
        if (exitAfterHello)
            return 0;
        std::unique_lock g(mutex);
        // Blocks until the control channel's close handler sets the flag; the predicate guards
        // against spurious wake-ups.
        ended.wait(g, [] { return controlClosed; });
        g.unlock();
        for (auto& channel : channels)
            channel->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FixtureAgent: %s\n", error.what());
        status = 1;
    }
    // With --ignore-term the process lingers after the link ends, even after an error, until it is
    // killed by a signal other than SIGTERM.
    if (ignoreTerm)
        for (;;)
            ::pause();
    return status;
}
