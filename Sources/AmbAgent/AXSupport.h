#pragma once

#include "AmbCore/Wire/WindowAction.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>

namespace amb {

// Accessibility operations on the guest's apps and windows. Called on the main thread, except `activate` and
// `perform`, which the input path also calls on reader threads.
class AX {
public:
    virtual ~AX() = default;

    // Whether the agent may drive other apps' windows and menus.
    virtual bool isTrusted() = 0;
    // Carries a window action out for the owning process; false when it could not.
    virtual bool perform(WindowAction action, std::int32_t pid) = 0;
    // Brings the app to the front and waits until it is, at most `timeout`.
    virtual QCoro::Task<void> activateAndSettle(std::int32_t pid, std::chrono::milliseconds timeout) = 0;
    // Brings the app to the front, then blocks up to `settle` until it is; any thread may call it. True when
    // the app took the request.
    virtual bool activate(std::int32_t pid, std::chrono::milliseconds settle) = 0;
    // Whether the app is the frontmost one now.
    virtual bool isFrontmost(std::int32_t pid) = 0;
};

} // namespace amb
