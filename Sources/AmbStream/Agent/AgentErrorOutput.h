#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <memory>
#include <string>

namespace amb {

// The guest agent's standard error, passed through to ours line for line, with its last line kept: an agent
// that refuses to run says why in one line there before it ends. The reading thread lives as long as any
// writer does (apps that the agent starts inherit the stream), so it is not joined; it holds only its own
// state. Any thread may call any member.
class AgentErrorOutput {
public:
    explicit AgentErrorOutput(UniqueFd readEnd);
    ~AgentErrorOutput();
    AgentErrorOutput(const AgentErrorOutput&) = delete;
    AgentErrorOutput& operator=(const AgentErrorOutput&) = delete;

    // The last non-empty line once every writer has closed the stream, or what was read when `wait` ends
    // first or `stopWaiting` is called.
    std::string lastLine(std::chrono::milliseconds wait);
    // Ends every wait in `lastLine` at once.
    void stopWaiting();

private:
    struct State;
    static void pass(std::shared_ptr<State> state, UniqueFd readEnd);
    std::shared_ptr<State> state_;
};

} // namespace amb
