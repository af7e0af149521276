#pragma once

#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/Hello.h"
#include "AmbCore/Wire/InputEvent.h"
#include "AmbCore/Wire/VideoFrameHeader.h"
#include "AmbStream/Transport/ControlChannel.h"

#include <functional>
#include <memory>
#include <mutex>

namespace amb {

class SerialQueue;

// The host's handle on a connected agent: its control channel, and the video and input channels once they
// have shaken hands. Video frames reach the video handler on the video connection's reader thread; agent
// events reach the event handler on the control reader thread; no lock is held while either runs.
// A link's lock and a channel's lock are never held together.
class AgentLink : public std::enable_shared_from_this<AgentLink> {
public:
    using VideoHandler = std::function<void(const VideoFrameHeader& header, const Bytes& payload)>;
    using EventHandler = std::function<void(const ControlEnvelope& envelope)>;

    // Installs the link's handlers on the control channel (replacing the acceptor's hello check).
    static std::shared_ptr<AgentLink> make(std::shared_ptr<ControlChannel> control, Hello agentHello);
    ~AgentLink();
    AgentLink(const AgentLink&) = delete;
    AgentLink& operator=(const AgentLink&) = delete;

    const std::shared_ptr<ControlChannel>& control() const { return control_; }
    const Hello& agentHello() const { return agentHello_; }
    std::shared_ptr<ControlChannel> video() const;
    std::shared_ptr<ControlChannel> input() const;

    // Returns the handler it replaces, so that a passing consumer can hand other streams on and put it back.
    VideoHandler onVideo(VideoHandler handler);
    void onEvent(EventHandler handler);
    // Queues one event for the agent in order, or drops it when too many are pending (more than 255, or more
    // than 31 for a mouse move). Never blocks on the socket, never fails.
    void sendInput(const InputEvent& event);
    // Silences both handlers; nothing is closed.
    void invalidate();
    // Closes the video, input and control connections, in this order.
    void close();

    // Makes the channel the link's video channel; an earlier one is closed.
    void attachVideoChannel(std::shared_ptr<ControlChannel> channel);
    // Makes the channel the link's input channel; an earlier one is closed.
    void attachInputChannel(std::shared_ptr<ControlChannel> channel);

    struct Private;
    AgentLink(std::shared_ptr<ControlChannel> control, Hello agentHello, Private);

private:
    void installControlHandlers();
    void forwardVideo(const WireMessage& message);

    const std::shared_ptr<ControlChannel> control_;
    const Hello agentHello_;
    mutable std::mutex lock_;
    std::shared_ptr<ControlChannel> video_;
    std::shared_ptr<ControlChannel> input_;
    VideoHandler videoHandler_;
    EventHandler eventHandler_;
    std::shared_ptr<SerialQueue> inputQueue_;
    int pendingInputs_ = 0;
};

} // namespace amb
