#pragma once

#include "AmbStream/Transport/ControlChannel.h"

#include <chrono>
#include <memory>
#include <optional>

namespace amb::BlockingRequest {

// Sends one request and blocks the calling thread (never the main thread) until its reply; nothing when the
// request failed in any way (error reply, time-out, closed connection).
std::optional<ControlMessage> run(const std::shared_ptr<ControlChannel>& channel, const ControlMessage& message,
                                  std::chrono::duration<double> timeout);

} // namespace amb::BlockingRequest
