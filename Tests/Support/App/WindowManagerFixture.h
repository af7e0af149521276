#pragma once

#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "Ambrel/Windows/HostWindow.h"
#include "Ambrel/Windows/StreamWindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace amb::mirroring {

class FakeHostDesktop;

// A host window without a display: it records what the manager asked of it.
class FakeHostWindow : public HostWindow {
public:
    FakeHostWindow(FakeHostDesktop& desktop, const HostWindowSetup& setup);
    ~FakeHostWindow() override;

    std::uint32_t guestWindowID() const override { return setup.guestWindowID; }
    bool isPopup() const override { return setup.popup; }
    HostRect frame() const override { return frame_; }
    void setFrame(const HostRect& frame) override;
    void setTitle(const std::string& title) override { this->title = title; }
    bool isVisible() const override { return visible; }
    void orderFront() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void retire() override;
    double backingScale() const override { return scale; }
    std::uint64_t nativeID() const override { return 0; }
    bool isAbove() const override { return above; }
    void setAbove(bool above) override { this->above = above; }
    void showFrame(const PixelBufferRef& buffer, double contentScale) override;
    std::uint64_t framesShown() const override { return shown.size(); }
    void setOnDropFiles(std::function<void(std::vector<std::filesystem::path>)> handler) override;

    // What a user does on the host.
    void userMoves(const HostRect& frame);
    void userClicks();

    FakeHostDesktop& desktop;
    const HostWindowSetup setup;
    HostRect frame_;
    std::string title;
    bool visible = false;
    bool retired = false;
    bool dropTarget = false;
    bool above = false;
    double scale = 1;
    std::vector<std::pair<PixelBufferRef, double>> shown;
    std::function<void(std::vector<std::filesystem::path>)> dropHandler;
};

class FakeHostDesktop : public HostDesktop {
public:
    std::unique_ptr<HostWindow> makeWindow(const HostWindowSetup& setup) override;
    std::vector<HostScreen> screens() const override { return screenList; }
    std::vector<HostWindow*> windowsFrontToBack() const override;
    HostWindow* keyWindow() const override { return key; }
    bool isActive() const override { return active; }
    void activate() override;

    void toFront(FakeHostWindow* window);
    void forget(FakeHostWindow* window);
    FakeHostWindow* find(std::uint32_t guestWindowID) const;

    // The worked example's screen: 1512 × 982 with a visible frame of 1512 × 945.
    std::vector<HostScreen> screenList = {HostScreen {{0, 0, 1512, 982}, {0, 0, 1512, 945}}};
    std::vector<FakeHostWindow*> order;
    FakeHostWindow* key = nullptr;
    bool active = true;
    int activations = 0;
};

// The agent's end of the link: answers `startStream` (or as `script` says), records every message, and sends
// video frames.
class StreamAgentPeer {
public:
    using Script = std::function<std::optional<ControlMessage>(const ControlMessage& message)>;

    explicit StreamAgentPeer(std::vector<std::string> capabilities = {});
    ~StreamAgentPeer();

    const std::shared_ptr<AgentLink>& link() const { return link_; }
    // Answers requests; the default answers startStream with streamStarted and anything else with ok.
    void setScript(Script script);
    std::vector<ControlMessage> received() const;
    // The received messages of one case.
    template <class C>
    std::vector<C> all() const
    {
        std::vector<C> found;
        for (const auto& message : received())
            if (const auto* typed = message.get<C>())
                found.push_back(*typed);
        return found;
    }
    // Requests the script left unanswered, oldest first.
    std::vector<ControlEnvelope> unanswered() const;
    void reply(const ControlEnvelope& request, const ControlMessage& message);
    // Returns once every message the host queued before the call has arrived.
    void sync();
    void sendVideo(const VideoFrameHeader& header, Bytes payload);
    // A raw BGRA picture of 4 × 2 pixels.
    void sendRawFrame(std::uint32_t streamID, std::uint64_t frameID, std::uint16_t nativeScale = 100);

private:
    struct State {
        std::mutex mutex;
        Script script;
        std::vector<ControlMessage> received;
        std::vector<ControlEnvelope> unanswered;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<ControlChannel> peer_;
    std::shared_ptr<AgentLink> link_;
    std::uint64_t markers_ = 0;
};

// Runs the event loop until `condition` holds or five seconds pass; returns its last value.
bool spinUntil(const std::function<bool()>& condition);

class WindowManagerFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A manager over a fresh peer (with the given capabilities) and the fake desktop.
    void make(bool simulation = false, std::vector<std::string> capabilities = {});
    // A window of the worked example's size, of the app "com.example.app".
    static GuestWindow guest(std::uint32_t id, std::int32_t pid, WireRect frame = {100, 50, 800, 600},
                             std::int64_t layer = 0);
    void show(const GuestWindow& window, bool activate = false);
    void handle(WindowEvent::Kind kind, const GuestWindow& window);
    FakeHostWindow* host(std::uint32_t id) const { return desktop->find(id); }
    bool logged(const std::string& text) const;
    void advance(std::chrono::milliseconds span);

    std::shared_ptr<FakeHostDesktop> desktop;
    std::unique_ptr<StreamAgentPeer> peer;
    std::unique_ptr<StreamWindowManager> manager;
    std::chrono::nanoseconds monotonic {std::chrono::seconds(1000)};
    std::chrono::system_clock::time_point wall {std::chrono::hours(24 * 365 * 50)};
    std::vector<std::string> log;
    std::vector<std::int32_t> lastClosed;
    std::vector<std::int32_t> firstFrames;
    std::vector<std::int32_t> focused;
};

} // namespace amb::mirroring
