#pragma once

#include "AmbCore/Wire/ControlMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace amb {
class AgentService;
}

namespace amb::test {

// Runs the main thread's event loop until `condition` holds or the time is up; returns its last value.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The service's answer to one request: "reply <JSON of the message>", or the error's description.
std::string answer(const std::shared_ptr<AgentService>& service, ControlMessage message);

// The JSON text of a message, for readable comparisons.
std::string json(const ControlMessage& message);

} // namespace amb::test
