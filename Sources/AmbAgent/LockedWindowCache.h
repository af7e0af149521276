#pragma once

#include "AmbAgent/InputPath.h"
#include "AmbCore/Wire/GuestWindow.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace amb {

// Where each guest window lies and which are on screen, front-most first, as the last window poll saw them.
// The poll replaces both tables at once; the input path reads them on reader threads.
class LockedWindowCache : public WindowCache {
public:
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Entry {
        Point origin;
        std::int32_t pid = 0;
    };
    struct Hit {
        std::uint32_t id = 0;
        Point origin;
    };

    void replace(const std::vector<GuestWindow>& windows);
    std::optional<Entry> entry(std::uint32_t windowID);
    // The front-most on-screen window of process `pid` containing the point.
    std::optional<Hit> topmost(Point point, std::int32_t pid);
    void updateFrame(std::uint32_t windowID, WireRect frame) override;

private:
    struct Stacked {
        std::uint32_t id = 0;
        std::int32_t pid = 0;
        WireRect frame;
        std::int64_t layer = 0;
    };

    std::mutex lock_;
    std::map<std::uint32_t, Entry> windows_;
    std::vector<Stacked> stack_;
};

} // namespace amb
