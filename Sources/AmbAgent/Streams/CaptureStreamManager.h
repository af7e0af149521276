#pragma once

#include "AmbAgent/EchoCounter.h"
#include "AmbAgent/StreamManager.h"
#include "AmbAgent/Streams/StreamStarts.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Wire/GuestWindow.h"
#include "AmbStream/Capture/CaptureThread.h"
#include "AmbStream/Capture/WindowCapture.h"
#include "AmbStream/Codec/VideoEncoder.h"
#include "AmbStream/Pipeline/StreamSender.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace amb {

// The agent's video streams: each captures one window on the process's one capture thread and sends every frame,
// stamped with the last injected input's sequence, on one connection. Frames go from the capture thread straight
// to the sender, which encodes them on the manager's encode workers, so that many windows are encoded side by
// side; everything else runs on the main thread, and the blocking capture calls run on workers.
class CaptureStreamManager final : public StreamManager, public std::enable_shared_from_this<CaptureStreamManager> {
public:
    static std::shared_ptr<CaptureStreamManager> make(std::shared_ptr<CaptureThread> thread,
                                                      std::shared_ptr<EchoCounter> echo,
                                                      EncoderFactory encoders = makeEncoder);

    // Throws the capture's error when it cannot start, ControlError "cancelled" when the stream was stopped,
    // replaced by a newer start of its id, its window closed or its connection closed while it started.
    QCoro::Task<void> start(StreamRequest request, std::shared_ptr<WireConnection> connection) override;
    QCoro::Task<void> stop(std::uint32_t streamID) override;
    // Applies the request's scale only; throws ControlError "notFound" for a stream that is not running.
    QCoro::Task<void> update(StreamRequest request) override;
    void requestKeyframe(std::uint32_t streamID) override;
    std::vector<std::uint32_t> activeStreamIDs() override;
    QCoro::Task<void> stopAll() override;
    QCoro::Task<void> stopAll(std::shared_ptr<WireConnection> connection) override;

    // From the window poll.
    QCoro::Task<void> windowResized(GuestWindow window);
    QCoro::Task<void> windowClosed(std::uint32_t windowID);
    void windowRestored(std::uint32_t windowID);

    struct Private;
    CaptureStreamManager(Private, std::shared_ptr<CaptureThread> thread, std::shared_ptr<EchoCounter> echo,
                         EncoderFactory encoders);

private:
    struct Active {
        StreamRequest request;
        std::uint64_t generation = 0;
        std::shared_ptr<WindowCapture> capture;
        std::shared_ptr<StreamSender> sender;
        std::shared_ptr<WireConnection> connection;
    };

    // Stops the running stream of the id (of that start only, when a generation is given).
    QCoro::Task<void> stopRunning(std::uint32_t streamID, std::uint64_t generation = 0);
    void captureEnded(std::uint32_t streamID, std::uint64_t generation);
    std::vector<Active> streamsOfWindow(std::uint32_t windowID) const;

    const std::shared_ptr<CaptureThread> thread_;
    const std::shared_ptr<EchoCounter> echo_;
    const EncoderFactory encoders_;
    const std::shared_ptr<EncodeWorkers> workers_ = std::make_shared<EncodeWorkers>();
    const Log log_{"com.ambrel.agent", "streams"};

    std::map<std::uint32_t, Active> streams_;
    StreamStarts starting_;
    std::uint64_t generations_ = 0;
};

} // namespace amb
