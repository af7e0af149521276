/*
 * Turns one host input event into an injection at its target window. The window's origin and
 * owning process come from the locked cache, or else from the server window list. The app is
 * activated when needed; then, in hid mode, a covered window is raised, and in other modes a mouse
 * event is moved to the same app's window that covers the point. The event's sequence number is
 * recorded only when the injector reports success.
 */
#include "AmbAgent/GuestInputPath.h"

#include "AmbCore/Wire/KeyCodes.h"

#include <thread>

namespace amb {

GuestInputPath::GuestInputPath(std::shared_ptr<InputInjector> injector, std::shared_ptr<EchoCounter> echo,
                               std::shared_ptr<ServerWindowList> windows, std::shared_ptr<AX> ax,
                               std::function<void(std::chrono::milliseconds)> sleep)
    : injector_(std::move(injector)),
      echo_(std::move(echo)),
      windows_(std::move(windows)),
      ax_(std::move(ax)),
      sleep_(std::move(sleep))
{
}

void GuestInputPath::defaultSleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void GuestInputPath::inject(const InputEvent& original)
{
    using Kind = InputEvent::Kind;
    // A copy, because the retargeting step below may rewrite the window ID and coordinates.
    InputEvent event = original;
    LockedWindowCache::Point origin;
    std::int32_t pid = 0;
    if (const auto cached = cache_->entry(event.windowID)) {
        origin = cached->origin;
        pid = cached->pid;
    } else {
        const auto frame = windows_->frame(event.windowID);
        // A window unknown to both the cache and the server list drops the event; no echo is
        // recorded.
        if (!frame)
            return;
        const auto owner = windows_->owner(event.windowID);
        if (!owner)
            return;
        origin = {frame->x, frame->y};
        pid = *owner;
    }

    const bool hid = injector_->mode() == InputInjector::Mode::hid;
    const bool keyDown = event.kind == Kind::keyDown;
    const bool mouseDown = event.kind == Kind::mouseDown;
    const bool commandOrControl = (event.modifierFlags & (keys::ModifierFlag::command | keys::ModifierFlag::control)) != 0;
    const bool secondaryClick = mouseDown && event.button != InputEvent::Button::left;
    // In hid mode every key down activates the app, in other modes only one with command or
    // control held; any non-left button press activates too.
    if ((keyDown && (hid || commandOrControl)) || secondaryClick)
        ax_->activate(pid, activationSettle);

    // Screen point of the event: origin (100,200) plus event (10,5) gives (110,205).
    const double x = origin.x + double(event.x);
    const double y = origin.y + double(event.y);
    if (hid && mouseDown) {
        const auto topmost = windows_->topmostWindow(x, y);
        if (topmost && *topmost != event.windowID) {
            ax_->perform(WindowAction {event.windowID, WindowAction::Kind::focus, std::nullopt}, pid);
            // Gives the raise time to land before the click is posted.
            sleep_(raiseSettle);
        }
    }
    if (!hid && event.isMouse()) {
        const auto covering = cache_->topmost({x, y}, pid);
        if (covering && covering->id != event.windowID) {
            event.windowID = covering->id;
            // Rebases onto the covering window: with its origin at (105,200), the point (110,205)
            // becomes (5,5).
            event.x = static_cast<float>(x - covering->origin.x);
            event.y = static_cast<float>(y - covering->origin.y);
            origin = covering->origin;
        }
    }
    if (injector_->inject(event, {origin.x, origin.y}, pid))
        echo_->set(event.sequence);
}

} // namespace amb
