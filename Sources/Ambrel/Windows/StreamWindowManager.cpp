#include "Ambrel/Windows/StreamWindowManager.h"

#include "AmbCore/Support/MonoClock.h"
#include "AmbCore/Support/Log.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AgentLink.h"
#include "Ambrel/Session/ErrorText.h"

#include <algorithm>
#include <cmath>

namespace amb {

namespace {

// The geometry of a window that is being created or moved, as the log lines print it.
std::int64_t whole(double value)
{
    return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0;
}

} // namespace

StreamWindowManager::StreamWindowManager(const Params& params, Environment environment)
    : link_(params.link),
      receiver_(std::make_shared<StreamReceiver>(true, environment.decoders)),
      keyframeLimiter_(std::make_shared<KeyframeLimiter>()),
      codec_(params.codec),
      offset_ {double(params.offset.x()), double(params.offset.y())},
      simulation_(params.simulation),
      environment_(std::move(environment)),
      frameSlots_(std::make_shared<FrameSlots>()),
      anchor_(std::make_shared<Anchor>())
{
    std::weak_ptr<AgentLink> weakLink = link_;
    auto limiter = keyframeLimiter_;
    auto monotonic = environment_.monotonic;
    receiver_->setOnDecodeError([weakLink, limiter, monotonic](std::uint32_t streamID) {
        const auto now = monotonic();
        if (!limiter->shouldRequest(streamID, now))
            return;
        if (auto link = weakLink.lock())
            link->control()->postAsync(ControlMessage::requestKeyframe {streamID});
    });

    auto receiver = receiver_;
    auto frames = frameSlots_;
    std::weak_ptr<Anchor> alive = anchor_;
    auto* self = this;
    link_->onVideo([receiver, frames, alive, self](const VideoFrameHeader& header, const Bytes& payload) {
        receiver->handle(header, payload, [&](const DecodedFrame& frame) {
            if (!frames->put(frame))
                return;
            // `alive` is only read on the main thread, where the manager is also destroyed.
            MainThread::post([alive, self] {
                if (!alive.expired())
                    self->drain();
            });
        });
    });
}

StreamWindowManager::~StreamWindowManager()
{
    anchor_.reset();
    for (auto& [id, window] : windows_) {
        window->onBecameKey = nullptr;
        window->onMoved = nullptr;
        window->retire();
    }
}

WindowManagerFactory StreamWindowManager::factory(std::shared_ptr<HostDesktop> desktop)
{
    return [desktop](const Params& params) -> std::unique_ptr<WindowManager> {
        Environment environment;
        environment.desktop = desktop;
        environment.monotonic = [] { return std::chrono::nanoseconds(MonoClock::nowNs()); };
        environment.now = [] { return std::chrono::system_clock::now(); };
        return std::make_unique<StreamWindowManager>(params, std::move(environment));
    };
}

// MARK: Tables

std::vector<std::uint32_t> StreamWindowManager::windowIDs() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& [id, window] : windows_)
        ids.push_back(id);
    return ids;
}

bool StreamWindowManager::hasWindowsOf(std::int32_t pid) const
{
    return countOf(pid) != 0;
}

std::size_t StreamWindowManager::countOf(std::int32_t pid) const
{
    return std::count_if(pids_.begin(), pids_.end(), [pid](const auto& entry) { return entry.second == pid; });
}

bool StreamWindowManager::streamWindowIsKey() const
{
    const HostWindow* key = environment_.desktop->keyWindow();
    if (!key)
        return false;
    const auto found = windows_.find(key->guestWindowID());
    return found != windows_.end() && found->second.get() == key;
}

std::optional<std::int32_t> StreamWindowManager::pid(std::uint32_t windowID) const
{
    const auto found = pids_.find(windowID);
    return found == pids_.end() ? std::nullopt : std::optional(found->second);
}

HostWindow* StreamWindowManager::window(std::uint32_t windowID) const
{
    const auto found = windows_.find(windowID);
    return found == windows_.end() ? nullptr : found->second.get();
}

std::optional<std::uint32_t> StreamWindowManager::streamID(std::uint32_t windowID) const
{
    const auto found = streamIDs_.find(windowID);
    return found == streamIDs_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<WireRect> StreamWindowManager::cachedFrame(std::uint32_t windowID) const
{
    const auto found = latestFrame_.find(windowID);
    return found == latestFrame_.end() ? std::nullopt : std::optional(found->second.frame);
}

HostGeometry StreamWindowManager::geometry() const
{
    return HostGeometry(offset_, environment_.desktop->screens());
}

void StreamWindowManager::post(const ControlMessage& message) const
{
    link_->control()->postAsync(message);
}

StreamRequest StreamWindowManager::streamRequest(std::uint32_t streamID, std::uint32_t windowID, double scale) const
{
    return StreamRequest {streamID, windowID, fps, scale, codec_};
}

// MARK: Showing

QCoro::Task<void> StreamWindowManager::show(GuestWindow window, bool activate)
{
    // An event may have reported a newer frame than the list the caller used.
    if (const auto cached = latestFrame_.find(window.windowID); cached != latestFrame_.end())
        window.frame = cached->second.frame;
    else
        noteGeometry(window);
    // Shown already from an app's window list, the window may have changed before the agent's window poll first
    // saw it: that poll's announcement is the only news of the change.
    if (HostWindow* shown = this->window(window.windowID)) {
        shown->setTitle(window.title);
        applyLatestFrame(window.windowID);
        co_return;
    }
    auto creating = create(std::move(window), activate);
    co_await creating;
}

HostWindow* StreamWindowManager::findParent(std::int32_t pid) const
{
    for (HostWindow* candidate : environment_.desktop->windowsFrontToBack()) {
        const auto id = candidate->guestWindowID();
        const auto own = windows_.find(id);
        if (own == windows_.end() || own->second.get() != candidate)
            continue;
        if (pids_.at(id) == pid && !candidate->isPopup() && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

QCoro::Task<void> StreamWindowManager::create(GuestWindow guest, bool activate)
{
    const auto id = guest.windowID;
    const auto pid = guest.pid;
    if (windows_.count(id))
        co_return;
    if (!(guest.frame.width >= 2) || !(guest.frame.height >= 2))
        co_return;
    // Sheets travel with their window in the stream; they are never windows of their own here.
    if (guest.attachedTo && *guest.attachedTo != id)
        co_return;
    if (windows_.size() >= maxWindows || countOf(pid) >= maxWindowsPerPid) {
        Log::plain(fmt::format("window limit reached; ignoring guest window {}", id));
        co_return;
    }
    Log::plain(fmt::format("showing guest window {} of pid {} ({}) layer {} {}×{}", id, pid,
                           guest.bundleID.value_or("?"), guest.layer, whole(guest.frame.width),
                           whole(guest.frame.height)));

    HostWindow* parent = findParent(pid);
    bool popup = false;
    if (guest.layer <= 0) {
        parent = nullptr;
    } else if (parent) {
        popup = true;
    } else if (!(guest.frame.width >= 50 && guest.frame.height >= 30 && guest.layer <= 24 && countOf(pid) == 0)) {
        Log::plain(fmt::format("dropped layer-{} guest window {} of pid {}: no parent window", guest.layer, id, pid));
        co_return;
    }

    auto owned = environment_.desktop->makeWindow(
        HostWindowSetup {id, popup, parent, geometry().hostRect(guest.frame), guest.title});
    HostWindow& window = *owned;
    std::weak_ptr<Anchor> alive = anchor_;
    std::weak_ptr<AgentLink> weakLink = link_;
    window.onInput = [weakLink](const InputEvent& event) {
        if (auto link = weakLink.lock())
            link->sendInput(event);
    };
    window.onBackingScaleChange = [this, alive, id](double) {
        if (!alive.expired())
            adaptScale(id);
    };
    if (!popup)
        window.setOnDropFiles([this, alive, pid](std::vector<std::filesystem::path> files) {
            if (!alive.expired() && onDropFiles)
                onDropFiles(pid, std::move(files));
        });

    windows_[id] = std::move(owned);
    pids_[id] = pid;
    if (!popup)
        observe(id, window);
    const auto stream = nextStreamID_++;
    streamIDs_[id] = stream;
    requestedScale_[id] = 1.0;
    receiver_->allow(stream);
    frameSlots_->map(stream, id);

    window.orderFront();
    if (activate && !popup) {
        window.makeKeyAndOrderFront();
        environment_.desktop->activate();
    }

    auto control = link_->control();
    const ControlMessage request = ControlMessage::startStream {streamRequest(stream, id, 1.0)};
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(environment_.streamRequestTimeout);
    auto work = [control, request, timeout] { control->request(request, timeout); };
    std::exception_ptr failure;
    try {
        co_await background(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (!failure) {
        applyLatestFrame(id);
        co_return;
    }
    // The window may have been closed, and even shown again, while the request was out.
    if (streamID(id) != stream)
        co_return;
    Log::plain(fmt::format("stream for window {} failed: {}", id, errorText(failure)));
    close(id, false, true);
}

// MARK: Geometry

void StreamWindowManager::noteGeometry(const GuestWindow& window)
{
    ++frameSeq_;
    latestFrame_[window.windowID] = CachedFrame {window.frame, frameSeq_};
    if (latestFrame_.size() <= geometryCacheLimit)
        return;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> unshown;
    for (const auto& [id, cached] : latestFrame_)
        if (!windows_.count(id))
            unshown.emplace_back(cached.seq, id);
    std::sort(unshown.begin(), unshown.end());
    const std::size_t drop = unshown.size() / 2;
    for (std::size_t index = 0; index < drop; ++index)
        latestFrame_.erase(unshown[index].second);
}

void StreamWindowManager::forgetGeometry(std::uint32_t windowID)
{
    if (!windows_.count(windowID))
        latestFrame_.erase(windowID);
}

void StreamWindowManager::setGuestFrame(HostWindow& window, const WireRect& frame)
{
    const bool before = applyingGuestFrame_;
    applyingGuestFrame_ = true;
    window.setFrame(geometry().hostRect(frame));
    applyingGuestFrame_ = before;
}

void StreamWindowManager::applyLatestFrame(std::uint32_t windowID)
{
    HostWindow* shown = window(windowID);
    const auto cached = latestFrame_.find(windowID);
    if (!shown || cached == latestFrame_.end())
        return;
    const WireRect& frame = cached->second.frame;
    if (!(frame.width >= 2) || !(frame.height >= 2))
        return;
    const HostRect target = geometry().hostRect(frame);
    const HostRect current = shown->frame();
    if (std::abs(target.x - current.x) <= 0.5 && std::abs(target.y - current.y) <= 0.5 &&
        std::abs(target.width - current.width) <= 0.5 && std::abs(target.height - current.height) <= 0.5)
        return;
    setGuestFrame(*shown, frame);
}

// MARK: Window events

QCoro::Task<void> StreamWindowManager::handle(WindowEvent event)
{
    using Kind = WindowEvent::Kind;
    const GuestWindow& guest = event.window;
    const auto id = guest.windowID;
    if (event.kind != Kind::closed) {
        noteGeometry(guest);
        if (guest.attachedTo && hasWindow(id)) {
            close(id, false, true);
            co_return;
        }
    }
    HostWindow* shown = window(id);
    switch (event.kind) {
    case Kind::closed:
        close(id, false, true);
        break;
    case Kind::created:
        break;
    case Kind::moved:
    case Kind::resized: {
        if (!shown)
            break;
        if (const auto move = lastHostMove_.find(id); move != lastHostMove_.end()) {
            const WireRect& sent = move->second.frame;
            const bool soon = environment_.now() - move->second.at < std::chrono::milliseconds(300);
            const bool same = std::abs(guest.frame.x - sent.x) < 1 && std::abs(guest.frame.y - sent.y) < 1 &&
                              std::abs(guest.frame.width - sent.width) < 1 &&
                              std::abs(guest.frame.height - sent.height) < 1;
            if (soon || same)
                break;
        }
        setGuestFrame(*shown, guest.frame);
        break;
    }
    case Kind::focused:
        if (shown && environment_.desktop->isActive())
            shown->orderFront();
        break;
    case Kind::titleChanged:
        if (shown)
            shown->setTitle(guest.title);
        break;
    case Kind::minimized:
        minimized_.insert(id);
        if (shown)
            shown->orderOut();
        break;
    case Kind::restored:
        minimized_.erase(id);
        if (!shown)
            break;
        setGuestFrame(*shown, guest.frame);
        if (restoreRequested_.erase(id)) {
            shown->makeKeyAndOrderFront();
            environment_.desktop->activate();
        } else {
            shown->orderFront();
        }
        break;
    }
    co_return;
}

// MARK: Host side

void StreamWindowManager::observe(std::uint32_t windowID, HostWindow& window)
{
    window.onBecameKey = [this, windowID] {
        if (!simulation_)
            post(ControlMessage::windowAction {WindowAction {windowID, WindowAction::Kind::focus, std::nullopt}});
        if (const auto owner = pid(windowID); owner && onFocusGuestApp)
            onFocusGuestApp(*owner);
    };
    window.onMoved = [this, windowID] { hostMoved(windowID); };
}

void StreamWindowManager::hostMoved(std::uint32_t windowID)
{
    HostWindow* shown = window(windowID);
    if (simulation_ || applyingGuestFrame_ || !shown)
        return;
    const WireRect guest = geometry().guestRect(shown->frame());
    lastHostMove_[windowID] = HostMove {guest, environment_.now()};
    post(ControlMessage::windowAction {WindowAction {windowID, WindowAction::Kind::move, guest}});
}

void StreamWindowManager::close(std::uint32_t windowID, bool /*notifyGuest*/, bool notifyLastWindow)
{
    const auto found = windows_.find(windowID);
    if (found == windows_.end())
        return;
    std::unique_ptr<HostWindow> window = std::move(found->second);
    windows_.erase(found);
    lastHostMove_.erase(windowID);
    minimized_.erase(windowID);
    restoreRequested_.erase(windowID);
    latestFrame_.erase(windowID);
    requestedScale_.erase(windowID);
    nativeScale_.erase(windowID);
    window->onBecameKey = nullptr;
    window->onMoved = nullptr;

    std::optional<std::int32_t> owner;
    if (const auto entry = pids_.find(windowID); entry != pids_.end()) {
        owner = entry->second;
        pids_.erase(entry);
    }
    if (const auto entry = streamIDs_.find(windowID); entry != streamIDs_.end()) {
        const auto stream = entry->second;
        streamIDs_.erase(entry);
        receiver_->remove(stream);
        frameSlots_->unmap(stream);
        post(ControlMessage::stopStream {stream});
    }
    window->retire();
    window.reset();
    if (notifyLastWindow && owner && !hasWindowsOf(*owner) && onLastWindowClosed)
        onLastWindowClosed(*owner);
}

void StreamWindowManager::bringToFront(std::int32_t pid)
{
    std::vector<HostWindow*> others;
    for (const auto& [id, window] : windows_) {
        if (pids_.at(id) != pid || window->isPopup())
            continue;
        if (minimized_.count(id)) {
            restoreRequested_.insert(id);
            post(ControlMessage::windowAction {WindowAction {id, WindowAction::Kind::restore, std::nullopt}});
        } else {
            others.push_back(window.get());
        }
    }
    for (HostWindow* window : others)
        window->orderFront();
    if (!others.empty())
        others.front()->makeKeyAndOrderFront();
    environment_.desktop->activate();
}

void StreamWindowManager::adaptScale(std::uint32_t windowID)
{
    const auto& capabilities = link_->agentHello().capabilities;
    if (std::find(capabilities.begin(), capabilities.end(), Capability::streamUpdate) == capabilities.end())
        return;
    HostWindow* shown = window(windowID);
    const auto native = nativeScale_.find(windowID);
    const auto stream = streamID(windowID);
    if (!shown || native == nativeScale_.end() || !stream)
        return;
    double wanted = 1;
    const double backing = shown->backingScale();
    const double n = native->second;
    if (std::isfinite(backing) && backing > 0 && std::isfinite(n) && n > 0)
        wanted = std::max(std::min(backing / n, 1.0), 0.25);
    const auto requested = requestedScale_.find(windowID);
    const double current = requested == requestedScale_.end() ? 1.0 : requested->second;
    if (std::abs(current - wanted) <= 0.01)
        return;
    requestedScale_[windowID] = wanted;
    post(ControlMessage::updateStream {streamRequest(*stream, windowID, wanted)});
}

void StreamWindowManager::shutdown()
{
    receiver_->setOnDecodeError(nullptr);
    link_->invalidate();
}

// MARK: Frames

void StreamWindowManager::drain()
{
    std::weak_ptr<Anchor> alive = anchor_;
    for (auto& [id, frame] : frameSlots_->takeAll()) {
        if (alive.expired())
            return;
        if (HostWindow* shown = window(id); shown && shown->framesShown() == 0) {
            if (const auto owner = pid(id); owner && onFirstFrame)
                onFirstFrame(*owner);
            Log::plain(fmt::format("first frame for window {}: {}×{} px at {}%", id, frame.header.width,
                                   frame.header.height, frame.header.contentScale));
        }
        // The first-frame handler may have closed the window.
        if (HostWindow* shown = window(id))
            shown->showFrame(frame.pixelBuffer, frame.header.contentScale / 100.0);
        const double native = frame.header.nativeScale / 100.0;
        if (native > 0 && hasWindow(id)) {
            const auto known = nativeScale_.find(id);
            if (known == nativeScale_.end() || known->second != native) {
                nativeScale_[id] = native;
                adaptScale(id);
            }
        }
    }
}

} // namespace amb
