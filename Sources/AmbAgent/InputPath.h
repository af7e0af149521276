#pragma once

#include "AmbCore/Wire/InputEvent.h"
#include "AmbCore/Wire/WireRect.h"

#include <cstdint>

namespace amb {

// The origins and stacking of the guest's windows as the input path last saw them. Written by the window
// poll and the dispatcher on the main thread, read by reader threads: every member takes the cache's lock.
class WindowCache {
public:
    virtual ~WindowCache() = default;

    // Takes the window's new frame when the cache holds the window.
    virtual void updateFrame(std::uint32_t windowID, WireRect frame) = 0;
};

// Where every input event of every channel goes, on the reader thread of the channel that carried it.
class InputPath {
public:
    virtual ~InputPath() = default;

    virtual void inject(const InputEvent& event) = 0;
    virtual WindowCache& windowCache() = 0;
};

} // namespace amb
