#pragma once

#include "AmbAgent/SheetCache.h"
#include "AmbAgent/WindowList.h"
#include "Platform/Windows/WindowServer.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace amb {

// The guest's windows as the host mirrors them, read from the window server: windows that cannot be mirrored
// are left out, the stacking order and focus are numbered, title-bar indicators dropped and sheets marked.
// Keeps no state of its own beyond the sheet memory; any thread may call it.
class ServerWindowList : public WindowList {
public:
    // Bundle identifiers by process id of those of the given processes that run an app; any thread.
    using RunningBundles = std::function<std::map<std::int32_t, std::string>(const std::set<std::int32_t>& pids)>;
    // Whether the window at `sheetFrame` is a sheet of the window at `parentFrame`, both of process `pid`.
    using SheetTest = std::function<bool(std::int32_t pid, WireRect parentFrame, WireRect sheetFrame)>;

    struct Options {
        RunningBundles bundles;
        // Without one, a window is a sheet of the window it is transient for.
        SheetTest sheetTest;
        SheetCache* sheetCache = &SheetCache::shared();
        std::function<SheetCache::Clock::time_point()> now = [] { return SheetCache::Clock::now(); };
    };

    ServerWindowList(std::shared_ptr<WindowServer> server, Options options);

    std::vector<GuestWindow> current(WindowQuery query, bool includeOffscreen) override;
    std::optional<std::int32_t> owner(std::uint32_t windowID) override;
    std::optional<WireRect> frame(std::uint32_t windowID) override;

    // As `current`, but nothing when the window server could not deliver its list.
    std::optional<std::vector<GuestWindow>> read(const WindowQuery& query, bool includeOffscreen);
    std::optional<WindowRecord> info(std::uint32_t windowID);
    // The front-most visible window containing the point, of any size and process.
    std::optional<std::uint32_t> topmostWindow(double x, double y);

    static std::vector<GuestWindow> withoutCaptureIndicators(const std::vector<GuestWindow>& windows);
    // Marks sheets; `transientFor` tells which window each listed window is transient for.
    std::vector<GuestWindow> markSheets(const std::vector<GuestWindow>& windows,
                                        const std::map<std::uint32_t, std::uint32_t>& transientFor);

    static constexpr std::int64_t highestLayer = 999;

private:
    const std::shared_ptr<WindowServer> server_;
    const Options options_;
};

} // namespace amb
