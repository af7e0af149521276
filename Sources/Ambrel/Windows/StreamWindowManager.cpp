/*
 * Keeps one host window per shown guest window. `create` applies the size, sheet, limit and parent
 * rules, makes the window through the desktop, records it in `shown_` and asks the agent to start
 * its stream, closing it again if that fails. Agent window events fill a geometry cache and move,
 * retitle, order or hide host windows. Host focus and moves go back as window actions, and each
 * host move is remembered so its echo is not applied back. `NewestFrames` posts `drain`, which
 * shows decoded frames and adjusts capture scale. `anchor_` expires with the manager, and posted
 * work checks it first.
 */
#include "Ambrel/Windows/StreamWindowManager.h"

#include "AmbCore/Model/StandalonePanel.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Agent/AgentLink.h"
#include "Ambrel/Session/ErrorText.h"

#include <algorithm>
#include <cmath>

namespace amb {

namespace {
// Guest frames narrower or lower than this get no host window and move none.
constexpr double smallestSide = 2;
// The guest's echo of a host move: it comes within this time, or lands within this distance of the sent frame.
constexpr auto hostMoveEcho = std::chrono::milliseconds(300);
// The comparison is strictly less-than, so a reported frame that is a whole point off in any value
// no longer counts as the echo.
constexpr double echoDistance = 1;
// Host frames that differ by no more than this (in points) are left alone.
constexpr double frameSlack = 0.5;
// Capture scales asked of the agent: never below the lowest, and changed only by more than the slack.
constexpr double lowestScale = 0.25;
// Example: after a request of 0.5, a wanted 0.505 is not sent but 0.52 is.
constexpr double scaleSlack = 0.01;

// The geometry of a window that is being created or moved, as the log lines print it.
std::int64_t whole(double value)
{
    // Non-finite sizes print as 0 instead of going through a float-to-integer conversion, which
    // the language leaves undefined for NaN or infinity.
    return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0;
}

bool within(double a, double b, double slack)
{
    return std::abs(a - b) <= slack;
}

} // namespace

StreamWindowManager::StreamWindowManager(const Params& params, Environment environment)
    : link_(params.link), codec_(params.codec), offset_{double(params.offset.x()), double(params.offset.y())},
      simulation_(params.simulation), environment_(std::move(environment)), anchor_(std::make_shared<Anchor>()),
      frames_(link_, NewestFrames::Options{environment_.decoders, environment_.monotonic, drainSoon()})
{}

std::function<void()> StreamWindowManager::drainSoon()
{
    std::weak_ptr<Anchor> alive = anchor_;
    // The callable may run after the manager is gone, so it holds the anchor only weakly and
    // dereferences `self` only after that check passes.
    return [alive, self = this] {
        // `alive` is only read on the main thread, where the manager is also destroyed.
        MainThread::post([alive, self] {
            if (!alive.expired())
                self->drain();
        });
    };
}

StreamWindowManager::~StreamWindowManager()
{
    // The anchor is reset first, so drains already posted and coroutines resumed later see it
    // expired.
    anchor_.reset();
    // Callbacks are cleared before `retire`, so the windows cannot call into a manager that is
    // being destroyed.
    for (auto& [id, entry] : shown_) {
        entry.window->onBecameKey = nullptr;
        entry.window->onMoved = nullptr;
        entry.window->retire();
    }
}

WindowManagerFactory StreamWindowManager::factory(std::shared_ptr<HostDesktop> desktop)
{
    return [desktop](const Params& params) -> std::unique_ptr<WindowManager> {
        Environment environment;
        environment.desktop = desktop;
        // `MonoClock::nowNs` is wrapped as nanoseconds for `NewestFrames`.
        environment.monotonic = [] { return std::chrono::nanoseconds(MonoClock::nowNs()); };
        environment.now = [] { return std::chrono::system_clock::now(); };
        return std::make_unique<StreamWindowManager>(params, std::move(environment));
    };
}

// MARK: Tables

std::vector<std::uint32_t> StreamWindowManager::windowIDs() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : shown_)
        ids.push_back(id);
    return ids;
}

StreamWindowManager::Shown* StreamWindowManager::shown(std::uint32_t windowID)
{
    const auto found = shown_.find(windowID);
    return found == shown_.end() ? nullptr : &found->second;
}

const StreamWindowManager::Shown* StreamWindowManager::shown(std::uint32_t windowID) const
{
    const auto found = shown_.find(windowID);
    return found == shown_.end() ? nullptr : &found->second;
}

bool StreamWindowManager::hasWindowsOf(std::int32_t pid) const
{
    return countOf(pid) != 0;
}

std::size_t StreamWindowManager::countOf(std::int32_t pid) const
{
    // This is a linear scan over `shown_`, used by the per-process limit and by last-window
    // checks.
    return std::count_if(shown_.begin(), shown_.end(), [pid](const auto& entry) { return entry.second.pid == pid; });
}

bool StreamWindowManager::streamWindowIsKey() const
{
    const HostWindow* key = environment_.desktop->keyWindow();
    if (!key)
        return false;
    const Shown* entry = shown(key->guestWindowID());
    // Matching the id alone is not enough: the key window must be the very object this manager
    // owns under that id.
    return entry && entry->window.get() == key;
}

std::optional<std::int32_t> StreamWindowManager::pid(std::uint32_t windowID) const
{
    const Shown* entry = shown(windowID);
    return entry ? std::optional(entry->pid) : std::nullopt;
}

HostWindow* StreamWindowManager::window(std::uint32_t windowID) const
{
    const Shown* entry = shown(windowID);
    return entry ? entry->window.get() : nullptr;
}

std::map<std::uint32_t, std::uint64_t> StreamWindowManager::framesShown() const
{
    std::map<std::uint32_t, std::uint64_t> frames;
    for (const auto& [windowID, entry] : shown_)
        frames[windowID] = entry.window->framesShown();
    return frames;
}

std::optional<std::uint32_t> StreamWindowManager::streamID(std::uint32_t windowID) const
{
    const Shown* entry = shown(windowID);
    return entry ? std::optional(entry->streamID) : std::nullopt;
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
    if (HostWindow* host = this->window(window.windowID)) {
        // For a window that is already shown, only the title and frame are refreshed. The cache
        // always holds an entry here, because the branch above either read it or wrote it.
        host->setTitle(window.title);
        applyLatestFrame(window.windowID);
        co_return;
    }
    auto creating = create(std::move(window), activate);
    co_await creating;
}

HostWindow* StreamWindowManager::findParent(std::int32_t pid) const
{
    // In front-to-back order, the first visible non-popup window of the process becomes the
    // parent. Desktop windows that are not this manager's own entry are skipped.
    for (HostWindow* candidate : environment_.desktop->windowsFrontToBack()) {
        const Shown* entry = shown(candidate->guestWindowID());
        if (!entry || entry->window.get() != candidate)
            continue;
        if (entry->pid == pid && !candidate->isPopup() && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

QCoro::Task<void> StreamWindowManager::create(GuestWindow guest, bool activate)
{
    const auto id = guest.windowID;
    const auto pid = guest.pid;
    // Every rejection returns before any state changes, so the same guest window can be shown
    // later once it qualifies.
    if (hasWindow(id))
        co_return;
    // The negated `>=` also rejects NaN sizes, which a plain `<` test would let through.
    if (!(guest.frame.width >= smallestSide) || !(guest.frame.height >= smallestSide))
        co_return;
    // Sheets travel with their window in the stream; they are never windows of their own here.
    if (guest.attachedTo && *guest.attachedTo != id)
        co_return;
    // The limits are 64 windows in all and 32 per process. The count covers existing windows, so a
    // process's 33rd window is dropped.
    if (shown_.size() >= maxWindows || countOf(pid) >= maxWindowsPerPid) {
        Log::plain(fmt::format("window limit reached; ignoring guest window {}", id));
        co_return;
    }
    Log::plain(fmt::format("showing guest window {} of pid {} ({}) layer {} {}×{}", id, pid,
                           guest.bundleID.value_or("?"), guest.layer, whole(guest.frame.width),
                           whole(guest.frame.height)));

    HostWindow* parent = findParent(pid);
    bool popup = false;
    // Layer 0 and below always make an ordinary window. A higher layer becomes a popup of the
    // process's frontmost window. Failing that, it stands alone only when `StandalonePanel`
    // accepts it and the process has no window yet; otherwise it is dropped.
    if (guest.layer <= 0) {
        parent = nullptr;
    } else if (parent) {
        popup = true;
    } else if (!(StandalonePanel::canStandAlone(guest) && countOf(pid) == 0)) {
        Log::plain(fmt::format("dropped layer-{} guest window {} of pid {}: no parent window", guest.layer, id, pid));
        co_return;
    }

    // Wired once: the stream view sends straight to the agent, holding the link weakly.
    auto input = [weakLink = std::weak_ptr(link_)](const InputEvent& event) {
        // Input sent after the link is gone is dropped.
        if (auto link = weakLink.lock())
            link->sendInput(event);
    };
    // The guest frame is turned into host coordinates using the offset and the current screens.
    auto owned = environment_.desktop->makeWindow(
        HostWindowSetup{id, popup, parent, geometry().hostRect(guest.frame), guest.title, std::move(input)});
    HostWindow& window = *owned;
    std::weak_ptr<Anchor> alive = anchor_;
    // A backing-scale change recomputes the capture scale, as long as the manager still exists.
    window.onBackingScaleChange = [this, alive, id](double) {
        if (!alive.expired())
            adaptScale(id);
    };
    // Only non-popup windows accept dropped files, which are reported with the owning process id.
    if (!popup)
        window.setOnDropFiles([this, alive, pid](std::vector<std::filesystem::path> files) {
            if (!alive.expired() && onDropFiles)
                onDropFiles(pid, std::move(files));
        });

    // Stream ids start at 1 and only increase, so after the await a different id shows that the
    // window was closed and shown again.
    const auto stream = nextStreamID_++;
    std::optional<std::uint32_t> parentID;
    if (parent)
        parentID = parent->guestWindowID();
    // The entry now owns the window. The `window` reference is not used after the await, where the
    // entry may be gone.
    shown_.emplace(id, Shown{std::move(owned), pid, stream, parentID});
    // Popups get no key or move callbacks, so their focus and moves never reach the guest.
    if (!popup)
        observe(id, window);
    // The stream is registered with the frame receiver before the agent is asked to start it.
    frames_.open(stream, id);

    window.orderFront();
    if (activate && !popup) {
        window.makeKeyAndOrderFront();
        environment_.desktop->activate();
    }

    auto control = link_->control();
    // Every stream starts at scale 1.0, and `adaptScale` lowers it once frames report the guest's
    // native scale.
    const ControlMessage request = ControlMessage::startStream {streamRequest(stream, id, 1.0)};
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(environment_.streamRequestTimeout);
    // The blocking request captures only copies, so the background thread never touches the
    // manager.
    auto work = [control, request, timeout] { control->request(request, timeout); };
    std::exception_ptr failure;
    try {
        // The exception is stored rather than handled in place, so the anchor can be checked
        // before anything else runs.
        co_await background(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the anchor has expired, `this` must not be touched.
    if (alive.expired())
        co_return;
    if (!failure) {
        // The cached frame may have changed while the request was out.
        applyLatestFrame(id);
        co_return;
    }
    // The window may have been closed, and even shown again, while the request was out.
    if (streamID(id) != stream)
        co_return;
    Log::plain(fmt::format("stream for window {} failed: {}", id, errorText(failure)));
    // With `notifyLastWindow` set, `onLastWindowClosed` fires if this was the process's only
    // window.
    close(id, false, true);
}

// MARK: Geometry

void StreamWindowManager::noteGeometry(const GuestWindow& window)
{
    // The sequence number records the order of reports, so eviction drops the oldest entries
    // first.
    ++frameSeq_;
    latestFrame_[window.windowID] = CachedFrame {window.frame, frameSeq_};
    // Past 512 entries, half of the entries without a host window are dropped, oldest first, and
    // shown windows are never dropped. Example: 513 entries with 13 shown leave 500 unshown; 250
    // are erased, which leaves 263.
    if (latestFrame_.size() <= geometryCacheLimit)
        return;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> unshown;
    for (const auto& [id, cached] : latestFrame_)
        if (!hasWindow(id))
            unshown.emplace_back(cached.seq, id);
    std::sort(unshown.begin(), unshown.end());
    const std::size_t drop = unshown.size() / 2;
    for (std::size_t index = 0; index < drop; ++index)
        latestFrame_.erase(unshown[index].second);
}

void StreamWindowManager::forgetGeometry(std::uint32_t windowID)
{
    // A shown window keeps its entry, because `applyLatestFrame` reads it.
    if (!hasWindow(windowID))
        latestFrame_.erase(windowID);
}

void StreamWindowManager::setGuestFrame(HostWindow& window, const WireRect& frame)
{
    // The previous flag value is restored rather than cleared, so a nested call does not end an
    // outer call's suppression. While the flag is set, `hostMoved` ignores moves.
    const bool before = applyingGuestFrame_;
    applyingGuestFrame_ = true;
    window.setFrame(geometry().hostRect(frame));
    applyingGuestFrame_ = before;
}

void StreamWindowManager::applyLatestFrame(std::uint32_t windowID)
{
    HostWindow* host = window(windowID);
    const auto cached = latestFrame_.find(windowID);
    if (!host || cached == latestFrame_.end())
        return;
    const WireRect& frame = cached->second.frame;
    if (!(frame.width >= smallestSide) || !(frame.height >= smallestSide))
        return;
    const HostRect target = geometry().hostRect(frame);
    const HostRect current = host->frame();
    // Example: a target 0.4 points off in x only is left alone, while 0.6 points off moves the
    // window.
    if (within(target.x, current.x, frameSlack) && within(target.y, current.y, frameSlack) &&
        within(target.width, current.width, frameSlack) && within(target.height, current.height, frameSlack))
        return;
    setGuestFrame(*host, frame);
}

// MARK: Window events

QCoro::Task<void> StreamWindowManager::handle(WindowEvent event)
{
    using Kind = WindowEvent::Kind;
    const GuestWindow& guest = event.window;
    const auto id = guest.windowID;
    // Every event except `closed` updates the cache, whether or not the window is shown.
    if (event.kind != Kind::closed) {
        noteGeometry(guest);
        // A shown window that now reports `attachedTo` is closed, and `create` would refuse it
        // from then on.
        if (guest.attachedTo && hasWindow(id)) {
            close(id, false, true);
            co_return;
        }
    }
    Shown* entry = shown(id);
    HostWindow* host = entry ? entry->window.get() : nullptr;
    switch (event.kind) {
    case Kind::closed:
        close(id, false, true);
        break;
    case Kind::created:
        break;
    case Kind::moved:
    case Kind::resized: {
        if (!host)
            break;
        // Within 300 ms of the last host move, any guest move or resize is ignored. After that, a
        // frame within 1 point of the sent one in all four values is still ignored, since
        // `lastHostMove` is never cleared. Example: a frame sent with x 100 that comes back 500 ms
        // later with x 100.5 is skipped, while x 120 is applied.
        if (const auto& move = entry->lastHostMove) {
            const WireRect& sent = move->frame;
            const bool soon = environment_.now() - move->at < hostMoveEcho;
            const bool same = std::abs(guest.frame.x - sent.x) < echoDistance &&
                              std::abs(guest.frame.y - sent.y) < echoDistance &&
                              std::abs(guest.frame.width - sent.width) < echoDistance &&
                              std::abs(guest.frame.height - sent.height) < echoDistance;
            if (soon || same)
                break;
        }
        setGuestFrame(*host, guest.frame);
        break;
    }
    case Kind::focused:
        // Guest focus raises the window only while the host application is active.
        if (host && environment_.desktop->isActive())
            host->orderFront();
        break;
    case Kind::titleChanged:
        if (host)
            host->setTitle(guest.title);
        break;
    case Kind::minimized:
        // Minimized state is recorded even for windows without a host window. `orderOut` hides the
        // window but keeps its entry and stream.
        minimized_.insert(id);
        if (host)
            host->orderOut();
        break;
    case Kind::restored:
        minimized_.erase(id);
        if (!host)
            break;
        setGuestFrame(*host, guest.frame);
        // `exchange` reads and clears the flag. Only a restore that `bringToFront` asked for makes
        // the window key; a restore that started in the guest only orders it front.
        if (std::exchange(entry->restoreRequested, false)) {
            host->makeKeyAndOrderFront();
            environment_.desktop->activate();
        } else {
            host->orderFront();
        }
        break;
    }
    co_return;
}

// MARK: Host side

void StreamWindowManager::observe(std::uint32_t windowID, HostWindow& window)
{
    window.onBecameKey = [this, windowID] {
        // In simulation no window action is sent, but `onFocusGuestApp` still fires.
        if (!simulation_)
            post(ControlMessage::windowAction {WindowAction {windowID, WindowAction::Kind::focus, std::nullopt}});
        if (const auto owner = pid(windowID); owner && onFocusGuestApp)
            onFocusGuestApp(*owner);
    };
    window.onMoved = [this, windowID] { hostMoved(windowID); };
}

void StreamWindowManager::hostMoved(std::uint32_t windowID)
{
    Shown* entry = shown(windowID);
    // Moves made while a guest frame is being applied are not sent back to the guest.
    if (simulation_ || applyingGuestFrame_ || !entry)
        return;
    const WireRect guest = geometry().guestRect(entry->window->frame());
    // The move is recorded before it is posted, so the echo can be recognised in `handle`.
    entry->lastHostMove = HostMove{guest, environment_.now()};
    post(ControlMessage::windowAction {WindowAction {windowID, WindowAction::Kind::move, guest}});
}

void StreamWindowManager::close(std::uint32_t windowID, bool /*notifyGuest*/, bool notifyLastWindow)
{
    // An unknown id does nothing, so repeated or late closes have no effect.
    if (!hasWindow(windowID))
        return;
    // A popup's widget is a child of its parent's and would go with it, leaving the popup's record and stream.
    std::vector<std::uint32_t> popups;
    for (const auto& [id, entry] : shown_)
        if (entry.parent == windowID)
            popups.push_back(id);
    // Popups close without the last-window callback; this window's own call decides that.
    for (const auto popup : popups)
        close(popup, false, false);
    const auto found = shown_.find(windowID);
    // The entry is erased first, so `hasWindowsOf` below already excludes this window.
    Shown entry = std::move(found->second);
    shown_.erase(found);
    minimized_.erase(windowID);
    latestFrame_.erase(windowID);
    // The callbacks are cleared so the retiring window reports no focus change or move.
    entry.window->onBecameKey = nullptr;
    entry.window->onMoved = nullptr;
    frames_.close(entry.streamID);
    post(ControlMessage::stopStream{entry.streamID});
    entry.window->retire();
    entry.window.reset();
    if (notifyLastWindow && !hasWindowsOf(entry.pid) && onLastWindowClosed)
        onLastWindowClosed(entry.pid);
}

void StreamWindowManager::bringToFront(std::int32_t pid)
{
    std::vector<HostWindow*> others;
    for (auto& [id, entry] : shown_) {
        if (entry.pid != pid || entry.window->isPopup())
            continue;
        // A minimized window is asked to restore. It comes forward, and is made key, when its
        // `restored` event arrives.
        if (minimized_.count(id)) {
            entry.restoreRequested = true;
            post(ControlMessage::windowAction {WindowAction {id, WindowAction::Kind::restore, std::nullopt}});
        } else {
            others.push_back(entry.window.get());
        }
    }
    for (HostWindow* window : others)
        window->orderFront();
    // `shown_` is ordered by id, so the non-minimized window with the lowest guest id ends up key.
    if (!others.empty())
        others.front()->makeKeyAndOrderFront();
    // The host application is activated even when every window of the process was minimized or
    // none exist.
    environment_.desktop->activate();
}

void StreamWindowManager::adaptScale(std::uint32_t windowID)
{
    const auto& capabilities = link_->agentHello().capabilities;
    // Without the `streamUpdate` capability, scale updates are never sent.
    if (std::find(capabilities.begin(), capabilities.end(), Capability::streamUpdate) == capabilities.end())
        return;
    Shown* entry = shown(windowID);
    if (!entry || !entry->nativeScale)
        return;
    double wanted = 1;
    const double backing = entry->window->backingScale();
    const double n = *entry->nativeScale;
    if (std::isfinite(backing) && backing > 0 && std::isfinite(n) && n > 0)
        wanted = std::max(std::min(backing / n, 1.0), lowestScale);
    // The comparison is with the last request, not the current frames, so repeated calls post only
    // real changes.
    if (within(entry->requestedScale, wanted, scaleSlack))
        return;
    entry->requestedScale = wanted;
    post(ControlMessage::updateStream{streamRequest(entry->streamID, windowID, wanted)});
}

void StreamWindowManager::shutdown()
{
    frames_.shutdown();
    link_->invalidate();
}

// MARK: Frames

void StreamWindowManager::drain()
{
    std::weak_ptr<Anchor> alive = anchor_;
    for (auto& [id, frame] : frames_.takeAll()) {
        // A callback in an earlier iteration may have destroyed the manager.
        if (alive.expired())
            return;
        // A host window that has shown no frames yet marks this as its first frame, which fires
        // `onFirstFrame` once.
        if (HostWindow* host = window(id); host && host->framesShown() == 0) {
            if (const auto owner = pid(id); owner && onFirstFrame)
                onFirstFrame(*owner);
            Log::plain(fmt::format("first frame for window {}: {}×{} px at {}%", id, frame.header.width,
                                   frame.header.height, frame.header.contentScale));
        }
        // The first-frame handler may have closed the window.
        if (HostWindow* host = window(id))
            host->showFrame(frame.pixelBuffer, frame.header.contentScale / 100.0);
        // Header scales arrive in percent, so 200 means 2.0.
        const double native = frame.header.nativeScale / 100.0;
        // A zero native scale is ignored, and only a change triggers `adaptScale`.
        if (Shown* entry = shown(id); entry && native > 0 && entry->nativeScale != native) {
            entry->nativeScale = native;
            adaptScale(id);
        }
    }
}

} // namespace amb
