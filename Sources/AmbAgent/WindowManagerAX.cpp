/*
 * Carries out window actions and app activation by window id, using the window server's records
 * and the command interface. `perform` first checks that the window belongs to the given pid.
 * Focus goes through `activate`, which uses `request` to pick the app's front-most ordinary window
 * and `bringForward` to raise it just above the front-most window of its layer or a lower one.
 * `activate` blocks while it waits, using the injected sleep and clock when they are given, while
 * `activateAndSettle` suspends the coroutine instead.
 */
#include "AmbAgent/WindowManagerAX.h"

#include "AmbCore/Model/WindowLayer.h"
#include "AmbQtCore/SleepFor.h"

#include <algorithm>
#include <thread>

namespace amb {

WindowManagerAX::WindowManagerAX(std::shared_ptr<WindowServer> server, std::shared_ptr<WindowCommands> commands)
    : WindowManagerAX(std::move(server), std::move(commands), Options {})
{
}

WindowManagerAX::WindowManagerAX(std::shared_ptr<WindowServer> server, std::shared_ptr<WindowCommands> commands,
                                 Options options)
    : server_(std::move(server)), commands_(std::move(commands)), options_(std::move(options))
{
}

bool WindowManagerAX::perform(WindowAction action, std::int32_t pid)
{
    const auto window = server_->window(action.windowID);
    // A window the server does not list, or one owned by another process, fails every action
    // before any command is sent.
    if (!window || window->pid != pid)
        return false;
    const std::uint32_t id = action.windowID;
    using Kind = WindowAction::Kind;
    switch (action.kind) {
    case Kind::move:
        // Geometric actions need a frame; without one they fail without calling the command.
        return action.frame && commands_->move(id, action.frame->x, action.frame->y);
    case Kind::resize:
        return action.frame && commands_->resize(id, action.frame->width, action.frame->height);
    case Kind::setFrame:
        return action.frame && commands_->setFrame(id, *action.frame);
    case Kind::close:
        return commands_->close(id);
    // Activates without waiting, focuses, then raises the window in a freshly read stack; the
    // result reflects only the stack read and the raise, not the focus call.
    case Kind::focus: {
        activate(pid, std::chrono::milliseconds(0));
        commands_->focus(id);
        const auto stack = server_->windows(true);
        return stack && bringForward(*stack, id);
    }
    case Kind::minimize:
        return commands_->minimize(id);
    case Kind::restore:
        return commands_->restore(id);
    }
    return false;
}

bool WindowManagerAX::isFrontmost(std::int32_t pid)
{
    return server_->frontmostPID() == pid;
}

bool WindowManagerAX::request(std::int32_t pid)
{
    const auto windows = server_->windows(true);
    if (!windows)
        return false;
    // The stack runs front to back, so the first match is the app's front-most ordinary window;
    // entries without an id are skipped.
    for (const auto& w : *windows)
        if (w.id && w.pid == pid && WindowLayer::of(w.types, w.states) == WindowLayer::ordinary)
            return bringForward(*windows, *w.id) && commands_->focus(*w.id);
    return false;
}

bool WindowManagerAX::bringForward(const std::vector<WindowRecord>& stack, std::uint32_t windowID)
{
    const auto own = std::find_if(stack.begin(), stack.end(), [&](const WindowRecord& w) { return w.id == windowID; });
    if (own == stack.end())
        return false;
    const auto layer = WindowLayer::of(own->types, own->states);
    // The front-most window it has to pass: every window in front of that one is of a higher layer.
    const auto passed = std::find_if(stack.begin(), own, [&](const WindowRecord& w) {
        const auto other = WindowLayer::of(w.types, w.states);
        return w.id && other && layer && *other <= *layer;
    });
    // When nothing of its layer or below stands in front, no command is sent and the call
    // succeeds.
    return passed == own || commands_->raiseAbove(windowID, *passed->id);
}

bool WindowManagerAX::activate(std::int32_t pid, std::chrono::milliseconds settle)
{
    if (isFrontmost(pid))
        return true;
    const bool asked = request(pid);
    // A zero settle returns right after asking; otherwise it polls every 20 ms until the app is
    // frontmost or the deadline passes. Either way it returns whether the ask succeeded, not
    // whether the app came forward.
    if (settle > std::chrono::milliseconds(0)) {
        const auto end = options_.now() + settle;
        while (!isFrontmost(pid) && options_.now() < end) {
            if (options_.sleep)
                options_.sleep(settlePoll);
            else
                std::this_thread::sleep_for(settlePoll);
        }
    }
    return asked;
}

QCoro::Task<void> WindowManagerAX::activateAndSettle(std::int32_t pid, std::chrono::milliseconds timeout)
{
    if (isFrontmost(pid))
        co_return;
    activate(pid, std::chrono::milliseconds(0));
    const auto end = options_.now() + timeout;
    // On timeout it returns without any signal, so callers cannot tell whether the app came
    // forward.
    while (options_.now() < end) {
        if (isFrontmost(pid))
            co_return;
        co_await sleepFor(settlePoll);
    }
}

} // namespace amb
