#pragma once

#include "AmbCore/Wire/ControlMessage.h"
#include "AmbCore/Wire/StreamRequest.h"
#include "Ambrel/Windows/Frames/NewestFrames.h"
#include "Ambrel/Windows/HostGeometry.h"
#include "Ambrel/Windows/HostWindow.h"
#include "Ambrel/Windows/WindowManager.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace amb {

// The host windows of one agent link: one stream window per shown guest window, fed by a video stream of it,
// kept in step with the agent's window events, with host focus changes and moves reported back. Main thread
// only; the frames are decoded on the link's video reader (`NewestFrames`), and the manager only shows them.
class StreamWindowManager final : public WindowManager {
public:
    static constexpr std::size_t maxWindows = 64;
    static constexpr std::size_t maxWindowsPerPid = 32;
    static constexpr std::size_t geometryCacheLimit = 512;
    static constexpr int fps = 60;

    // What the manager needs besides the link; tests pass a fake desktop and fake clocks.
    struct Environment {
        std::shared_ptr<HostDesktop> desktop;
        // Monotonic time for the key-frame limiter.
        std::function<std::chrono::nanoseconds()> monotonic;
        // When host moves were sent, to recognise their echoes.
        std::function<std::chrono::system_clock::time_point()> now;
        std::chrono::duration<double> streamRequestTimeout = std::chrono::seconds(10);
        DecompressionSessionFactory decoders = makeAvDecompressionSession;
    };

    StreamWindowManager(const Params& params, Environment environment);
    ~StreamWindowManager() override;

    // Managers over `desktop` with the system's clocks.
    static WindowManagerFactory factory(std::shared_ptr<HostDesktop> desktop);

    std::vector<std::uint32_t> windowIDs() const override;
    bool hasWindow(std::uint32_t windowID) const override { return shown_.count(windowID) != 0; }
    bool hasWindowsOf(std::int32_t pid) const override;
    std::size_t windowCount() const override { return shown_.size(); }
    bool streamWindowIsKey() const override;

    // Never tells the guest to close its window: host stream windows are closed only by the host itself, so
    // `notifyGuest` changes nothing. The window's popups close with it (their widgets are its children).
    void close(std::uint32_t windowID, bool notifyGuest, bool notifyLastWindow) override;
    QCoro::Task<void> show(GuestWindow window, bool activate) override;
    QCoro::Task<void> handle(WindowEvent event) override;
    void noteGeometry(const GuestWindow& window) override;
    void forgetGeometry(std::uint32_t windowID) override;
    void bringToFront(std::int32_t pid) override;
    void shutdown() override;

    std::optional<std::int32_t> pid(std::uint32_t windowID) const override;
    HostWindow* window(std::uint32_t windowID) const override;
    std::map<std::uint32_t, std::uint64_t> framesShown() const override;
    std::optional<std::uint32_t> streamID(std::uint32_t windowID) const;
    std::optional<WireRect> cachedFrame(std::uint32_t windowID) const;
    std::size_t cachedFrameCount() const { return latestFrame_.size(); }

    HostGeometry geometry() const;
    // Moves a shown window to its newest cached guest frame.
    void applyLatestFrame(std::uint32_t windowID);
    // Asks for the capture scale that suits the host window's backing scale and the guest's native scale.
    void adaptScale(std::uint32_t windowID);
    // Hands the newest decoded frame of each stream to its window.
    void drain();

private:
    struct Anchor {};
    struct HostMove {
        WireRect frame;
        std::chrono::system_clock::time_point at;
    };
    // One shown guest window.
    struct Shown {
        std::unique_ptr<HostWindow> window;
        std::int32_t pid = 0;
        std::uint32_t streamID = 0;
        // The window a popup hangs off.
        std::optional<std::uint32_t> parent;
        // The capture scale last asked of the agent, and the guest's native scale its frames last reported.
        double requestedScale = 1.0;
        std::optional<double> nativeScale = std::nullopt;
        // The guest rectangle last sent for a host-side move, to recognise its echo.
        std::optional<HostMove> lastHostMove = std::nullopt;
        // The host asked the guest to restore the minimized window.
        bool restoreRequested = false;
    };
    struct CachedFrame {
        WireRect frame;
        std::uint64_t seq = 0;
    };

    QCoro::Task<void> create(GuestWindow window, bool activate);
    // Schedules one drain on the main thread, which does nothing once the manager is gone.
    std::function<void()> drainSoon();
    Shown* shown(std::uint32_t windowID);
    const Shown* shown(std::uint32_t windowID) const;
    HostWindow* findParent(std::int32_t pid) const;
    std::size_t countOf(std::int32_t pid) const;
    void observe(std::uint32_t windowID, HostWindow& window);
    void hostMoved(std::uint32_t windowID);
    void setGuestFrame(HostWindow& window, const WireRect& frame);
    void post(const ControlMessage& message) const;
    StreamRequest streamRequest(std::uint32_t streamID, std::uint32_t windowID, double scale) const;

    const std::shared_ptr<AgentLink> link_;
    const VideoCodec codec_;
    const HostPoint offset_;
    const bool simulation_;
    const Environment environment_;
    // Expires with the manager: scheduled drains and resumed coroutines check it first.
    std::shared_ptr<Anchor> anchor_;
    NewestFrames frames_;

    std::map<std::uint32_t, Shown> shown_;
    std::uint32_t nextStreamID_ = 1;
    // Windows the agent reported minimized and not yet restored, shown or not.
    std::set<std::uint32_t> minimized_;
    // The newest frame reported for each window id, shown or not.
    std::map<std::uint32_t, CachedFrame> latestFrame_;
    std::uint64_t frameSeq_ = 0;
    bool applyingGuestFrame_ = false;
};

} // namespace amb
