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

};

// Makes posters for one window system.
class EventPosterFactory {
public:
    virtual ~EventPosterFactory() = default;
    // Whether events can be posted at all.
    virtual bool available() const = 0;
    // A poster; nullptr when the window system cannot be reached.
    virtual std::unique_ptr<EventPoster> make() = 0;
};

} // namespace amb
