#pragma once

#include "AmbCore/Wire/WindowEvent.h"

#include <vector>

namespace amb {

// One look at the guest's windows: the changes since the last look, as window events. Called on the main
// thread four times a second.
class WindowPoll {
public:
    virtual ~WindowPoll() = default;

    virtual std::vector<WindowEvent> poll() = 0;
};

} // namespace amb
