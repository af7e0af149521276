#pragma once

#include "Platform/Input/SyntheticEvent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace amb {

// Posts synthetic events into the window system, one at a time, in order, from one thread.
class EventPoster {
public:
    enum class Route { pid, hid };

    virtual ~EventPoster() = default;
    // `hid`: into the whole display as if from the devices; `pid`: to `targetWindow` only, which must belong to
    // process `pid` when the window names its process. Answers false when the system refused the event or the
    // target window does not exist.
    virtual bool post(const SyntheticEvent& event, Route route, std::int32_t pid, std::uint32_t targetWindow) = 0;

    // The X11 poster on `display` ($DISPLAY when empty); nullptr when the display cannot be opened.
    static std::unique_ptr<EventPoster> makeX11(const std::string& display = {});
    // Whether events can be posted at all: the display opens and offers the XTEST extension.
    static bool x11Available(const std::string& display = {});
};

} // namespace amb
