#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/ControlEnvelope.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {

// A host that speaks bytes: sends what a test builds and reads what the agent sends back, frame by frame.
class RawHost {
public:
    explicit RawHost(const std::string& socketPath);
    // Over a connection made elsewhere.
    explicit RawHost(UniqueFd connected) : fd_(std::move(connected)) {}

    int fd() const { return fd_.get(); }
    void send(const Bytes& bytes);
    void send(const ControlEnvelope& envelope);
    // The next envelope from the agent, or nothing when the connection ended (or the time ran out) first.
    std::optional<ControlEnvelope> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the agent ends the connection within the time without sending a single byte.
    bool closedUnanswered(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    static Bytes frame(const ControlEnvelope& envelope);
    // A control frame carrying any payload bytes, and a header announcing `length` bytes without them.
    static Bytes rawControl(const std::string& payload);
    static Bytes headerOnly(uint32_t length);
    static ControlEnvelope hostHello(uint32_t id = 1);

private:
    UniqueFd fd_;
    Bytes pending_;
};

} // namespace amb::test
