#pragma once

#include "AmbCore/Wire/InputEvent.h"
#include "Platform/Input/EventPoster.h"
#include "Platform/Input/SyntheticEvent.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace amb {

// Turns input events from the host into window-system events of the guest display and posts them.
// The agent calls `inject` from its input path, one event at a time, in arrival order.
class InputInjector {
public:
    enum class Mode { pid, hid };
    enum class Route { pid, hid };
    struct Point {
        double x = 0;
        double y = 0;
    };

    static constexpr double wheelLimit = 10000;
    // X coordinates are 16-bit: positions beyond this cannot be posted.
    static constexpr double coordinateLimit = 32767;

    // Posts through a poster of `posters`; when it makes none every `inject` answers false.
    InputInjector(Mode mode, const std::shared_ptr<EventPosterFactory>& posters);
    InputInjector(Mode mode, std::unique_ptr<EventPoster> poster);

    Mode mode() const { return mode_; }

    // Whether events can be posted through this factory's window system.
    static bool hasPermission(const EventPosterFactory& posters);
    static Route route(const InputEvent& event, Mode mode);
    // The event at window origin + (x, y), carrying (x, y) too as its point in the window; nothing when the
    // position is not finite or outside what the window system can address.
    static std::optional<SyntheticEvent> makeEvent(const InputEvent& event, Point windowOrigin);
    // A scroll delta as a wheel value: non-finite 0, clamped to ±10000, rounded half away from zero.
    static std::int32_t wheel(float delta);

    // Builds and posts the event; false, posting nothing, when no event could be made or the system refused it.
    // In `hid` mode `pid` is not used; in `pid` mode only a window of that process receives the event.
    bool inject(const InputEvent& event, Point windowOrigin, std::int32_t pid);

private:
    const Mode mode_;
    std::mutex mutex_; // the poster keeps scroll remainders
    std::unique_ptr<EventPoster> poster_;
};

} // namespace amb
