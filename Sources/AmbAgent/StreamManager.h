#pragma once

#include "AmbCore/Wire/StreamRequest.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace amb {

class WireConnection;

// The per-window video streams. Called on the main thread; failures are thrown as the streams' errors.
class StreamManager {
public:
    virtual ~StreamManager() = default;

    // Starts capturing the window and sending its frames on `connection`.
    virtual QCoro::Task<void> start(StreamRequest request, std::shared_ptr<WireConnection> connection) = 0;
    virtual QCoro::Task<void> stop(std::uint32_t streamID) = 0;
    virtual QCoro::Task<void> update(StreamRequest request) = 0;
    virtual void requestKeyframe(std::uint32_t streamID) = 0;
    // Ids of the streams that are running (not those still starting), in any order.
    virtual std::vector<std::uint32_t> activeStreamIDs() = 0;
    virtual QCoro::Task<void> stopAll() = 0;
    // Stops the streams that send on `connection`.
    virtual QCoro::Task<void> stopAll(std::shared_ptr<WireConnection> connection) = 0;
};

} // namespace amb
