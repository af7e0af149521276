#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/ControlMessage.h"

#include <cstdint>
#include <optional>

namespace amb {

// One control message with its own number and, on a reply, the number of the request it answers.
struct ControlEnvelope {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> replyTo;
    ControlMessage message;

    ControlEnvelope() = default;
    ControlEnvelope(std::uint32_t id, ControlMessage message) : id(id), message(std::move(message)) {}
    ControlEnvelope(std::uint32_t id, std::optional<std::uint32_t> replyTo, ControlMessage message)
        : id(id), replyTo(replyTo), message(std::move(message))
    {
    }

    bool operator==(const ControlEnvelope&) const = default;
};

// Keys "id", "replyTo" (left out when absent; missing or null reads as absent) and "message".
nlohmann::json writeJson(const ControlEnvelope& envelope);
void readJson(const JsonIn& in, ControlEnvelope& envelope);

} // namespace amb
