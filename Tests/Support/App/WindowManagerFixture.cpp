/*
 * Fakes for testing StreamWindowManager without a real host desktop or agent. FakeHostDesktop
 * keeps its windows' front-to-back order and the key window, and each FakeHostWindow updates that
 * shared state as it is shown, hidden or retired, recording the frames it is given.
 * StreamAgentPeer joins an AgentLink to a scripted agent-side ControlChannel over a socket pair
 * and answers requests on the reader thread. WindowManagerFixture builds the manager on both, with
 * clocks the test moves by hand and captured log lines and callbacks.
 */
#include "Support/App/WindowManagerFixture.h"

#include "AmbCore/Support/Log.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Transport/Sockets.h"
#include "Support/GuestWindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace amb::mirroring {

// MARK: FakeHostWindow

FakeHostWindow::FakeHostWindow(FakeHostDesktop& desktop, const HostWindowSetup& setup)
    : desktop(desktop), setup(setup), frame_(setup.frame), title(setup.title)
{
}

FakeHostWindow::~FakeHostWindow()
{
    // Removes the window from the order and from the key slot, so the desktop never keeps a
    // pointer to a destroyed window.
    desktop.forget(this);
}

void FakeHostWindow::setFrame(const HostRect& frame)
{
    frame_ = frame;
    // onMoved fires on every call, even when the frame is unchanged.
    if (onMoved)
        onMoved();
}

void FakeHostWindow::orderFront()
{
    visible = true;
    desktop.toFront(this);
}

void FakeHostWindow::makeKeyAndOrderFront()
{
    orderFront();
    // The window always comes to the front, but a popup never becomes key, and a window that is
    // already key does not fire onBecameKey again.
    if (setup.popup || desktop.key == this)
        return;
    desktop.key = this;
    if (onBecameKey)
        onBecameKey();
}

void FakeHostWindow::orderOut()
{
    // The window stays in the desktop's order while hidden; only the key slot is cleared, and only
    // when it held this window.
    visible = false;
    if (desktop.key == this)
        desktop.key = nullptr;
}

void FakeHostWindow::retire()
{
    orderOut();
    // find skips retired windows, but they stay in the order until destroyed.
    retired = true;
    dropTarget = false;
    dropHandler = nullptr;
}

void FakeHostWindow::showFrame(const PixelBufferRef& buffer, double contentScale)
{
    // Null buffers are ignored; each frame is kept with its scale, in arrival order.
    if (buffer)
        shown.emplace_back(buffer, contentScale);
}

void FakeHostWindow::setOnDropFiles(std::function<void(std::vector<std::filesystem::path>)> handler)
{
    dropHandler = std::move(handler);
    // The drop-target flag follows the handler, so an empty handler turns dropping off.
    dropTarget = bool(dropHandler);
}

void FakeHostWindow::userMoves(const HostRect& frame)
{
    // The user's actions go through the same paths as the manager's calls.
    setFrame(frame);
}

void FakeHostWindow::userClicks()
{
    makeKeyAndOrderFront();
}

// MARK: FakeHostDesktop

std::unique_ptr<HostWindow> FakeHostDesktop::makeWindow(const HostWindowSetup& setup)
{
    // A window enters the order only when it is first brought to the front. It refers back to this
    // desktop, so the desktop must outlive it.
    return std::make_unique<FakeHostWindow>(*this, setup);
}

std::vector<HostWindow*> FakeHostDesktop::windowsFrontToBack() const
{
    return {order.begin(), order.end()};
}

void FakeHostDesktop::activate()
{
    active = true;
    ++activations;
}

void FakeHostDesktop::toFront(FakeHostWindow* window)
{
    // Any earlier entry is removed first, so a window appears once: [A, B, C] with C brought to
    // front becomes [C, A, B].
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    order.insert(order.begin(), window);
}

void FakeHostDesktop::forget(FakeHostWindow* window)
{
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    if (key == window)
        key = nullptr;
}

FakeHostWindow* FakeHostDesktop::find(std::uint32_t guestWindowID) const
{
    // The frontmost live window with that guest id wins; nullptr when there is none.
    for (auto* window : order)
        if (window->guestWindowID() == guestWindowID && !window->retired)
            return window;
    return nullptr;
}

// MARK: StreamAgentPeer

StreamAgentPeer::StreamAgentPeer(std::vector<std::string> capabilities)
{
    auto [hostEnd, agentEnd] = socketPair();
    peer_ = ControlChannel::make(WireConnection::make(std::move(agentEnd), "stream-agent"));
    // The reader may still be in this handler after the peer is gone: it holds the state and the channel itself.
    std::weak_ptr<ControlChannel> weakPeer = peer_;
    // Every envelope is recorded, status markers included. The script is copied under the lock and
    // run outside it.
    peer_->setOnUnsolicited([state = state_, weakPeer](const ControlEnvelope& envelope) {
        Script script;
        {
            std::lock_guard guard(state->mutex);
            state->received.push_back(envelope.message);
            script = state->script;
        }
        // The barrier's markers get no answer.
        if (envelope.message.is<ControlMessage::status>())
            return;
        std::optional<ControlMessage> reply;
        // The script decides when set, and an empty result leaves the request unanswered. Without
        // a script, startStream is answered with streamStarted echoing its request, and everything
        // else with ok.
        if (script)
            reply = script(envelope.message);
        else if (const auto* start = envelope.message.get<ControlMessage::startStream>())
            reply = ControlMessage::streamStarted {start->request};
        else
            reply = ControlMessage::ok {};
        if (reply) {
            try {
                // The weak pointer keeps the handler from holding the channel alive, and no reply
                // is sent once the peer is gone.
                if (auto peer = weakPeer.lock())
                    peer->reply(envelope, *reply);
            } catch (const std::exception&) {
                // The host closed its end first: the test that closed it expects no answer.
            }
        } else {
            std::lock_guard guard(state->mutex);
            // Kept so the test can answer later through reply().
            state->unanswered.push_back(envelope);
        }
    });
    // The handler is in place before the channel starts.
    peer_->start();
    auto host = ControlChannel::make(WireConnection::make(std::move(hostEnd), "host"));
    Hello hello;
    hello.role = Hello::Role::agent;
    hello.capabilities = std::move(capabilities);
    // The link stands for the agent to the code under test: an agent hello carrying the given
    // capabilities, over the host end.
    link_ = AgentLink::make(host, hello);
    host->start();
}

StreamAgentPeer::~StreamAgentPeer()
{
    // Clearing the handler first keeps the script from running during teardown.
    peer_->setOnUnsolicited(nullptr);
    peer_->close();
    link_->close();
}

void StreamAgentPeer::setScript(Script script)
{
    std::lock_guard guard(state_->mutex);
    state_->script = std::move(script);
}

std::vector<ControlMessage> StreamAgentPeer::received() const
{
    std::lock_guard guard(state_->mutex);
    std::vector<ControlMessage> messages;
    // The barrier's markers are the test's own messages.
    for (const auto& message : state_->received)
        if (!message.is<ControlMessage::status>())
            messages.push_back(message);
    return messages;
}

std::vector<ControlEnvelope> StreamAgentPeer::unanswered() const
{
    std::lock_guard guard(state_->mutex);
    return state_->unanswered;
}

void StreamAgentPeer::reply(const ControlEnvelope& request, const ControlMessage& message)
{
    peer_->reply(request, message);
}

void StreamAgentPeer::sync()
{
    const std::uint64_t marker = ++markers_;
    link_->control()->postAsync(ControlMessage::status {});
    // Waits until the number of status markers received reaches this call's number: the third sync
    // waits for three. A marker posted after the host's earlier messages arriving shows they
    // arrived too. EXPECT_TRUE records a failure without stopping the test.
    const bool arrived = spinUntil([&] {
        std::lock_guard guard(state_->mutex);
        const auto& received = state_->received;
        return std::uint64_t(std::count_if(received.begin(), received.end(), [](const ControlMessage& message) {
                   return message.is<ControlMessage::status>();
               })) >= marker;
    });
    EXPECT_TRUE(arrived) << "the host's queued messages did not arrive";
}

void StreamAgentPeer::sendVideo(const VideoFrameHeader& header, Bytes payload)
{
    peer_->connection()->send(WireMessage::video {header, std::move(payload)});
}

void StreamAgentPeer::sendRawFrame(std::uint32_t streamID, std::uint64_t frameID, std::uint16_t nativeScale)
{
    VideoFrameHeader header;
    header.streamID = streamID;
    header.codec = VideoCodec::rawBGRA;
    header.frameID = frameID;
    header.width = 4;
    header.height = 2;
    header.bytesPerRow = 16;
    header.contentScale = 100;
    header.nativeScale = nativeScale;
    // A 4 by 2 BGRA frame: 4 bytes per pixel gives 16 bytes per row and 32 in all. Every byte is
    // the low byte of frameID, so frame 258 is filled with 2.
    sendVideo(header, Bytes(32, static_cast<std::uint8_t>(frameID)));
}

bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    // Five seconds in 5 ms slices, with one last check at the deadline.
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// MARK: WindowManagerFixture

void WindowManagerFixture::SetUp()
{
    desktop = std::make_shared<FakeHostDesktop>();
    // Each test gets a fresh desktop; only lines containing "Ambrel: " are kept.
    Log::setSink([this](std::string_view line) {
        if (line.find("Ambrel: ") != std::string_view::npos)
            log.emplace_back(line);
    });
}

void WindowManagerFixture::TearDown()
{
    // The manager goes first because it uses the peer's link. The sink is cleared last, so nothing
    // writes into a fixture that is gone.
    manager.reset();
    peer.reset();
    Log::setSink(nullptr);
}

void WindowManagerFixture::make(bool simulation, std::vector<std::string> capabilities)
{
    // The old manager is dropped before its peer is replaced, since it holds that peer's link.
    manager.reset();
    peer = std::make_unique<StreamAgentPeer>(std::move(capabilities));
    StreamWindowManager::Environment environment;
    environment.desktop = desktop;
    // Both clocks read fixture fields that only advance() moves, so timeouts such as the 300 ms
    // request limit pass only when the test says so.
    environment.monotonic = [this] { return monotonic; };
    environment.now = [this] { return wall; };
    environment.streamRequestTimeout = std::chrono::milliseconds(300);
    WindowManager::Params params {peer->link(), VideoCodec::h264, simulation ? QPoint(60, 60) : QPoint(0, 0),
                                  simulation};
    manager = std::make_unique<StreamWindowManager>(params, std::move(environment));
    // Each callback appends its pid, so tests can check how many calls came and in what order.
    manager->onLastWindowClosed = [this](std::int32_t pid) { lastClosed.push_back(pid); };
    manager->onFirstFrame = [this](std::int32_t pid) { firstFrames.push_back(pid); };
    manager->onFocusGuestApp = [this](std::int32_t pid) { focused.push_back(pid); };
}

GuestWindow WindowManagerFixture::guest(std::uint32_t id, std::int32_t pid, WireRect frame, std::int64_t layer)
{
    GuestWindow window = test::guestWindow(id, pid, frame, layer);
    // Every guest from here gets the same bundle id.
    window.bundleID = "com.example.app";
    return window;
}

void WindowManagerFixture::show(const GuestWindow& window, bool activate)
{
    // Blocks until the manager's coroutine has finished.
    QCoro::waitFor(manager->show(window, activate));
}

void WindowManagerFixture::handle(WindowEvent::Kind kind, const GuestWindow& window)
{
    QCoro::waitFor(manager->handle(WindowEvent {kind, window}));
}

bool WindowManagerFixture::logged(const std::string& text) const
{
    // A substring of any captured line counts.
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void WindowManagerFixture::advance(std::chrono::milliseconds span)
{
    // The two clocks always move together.
    monotonic += span;
    wall += span;
}

} // namespace amb::mirroring
