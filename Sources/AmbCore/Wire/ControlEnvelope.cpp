/*
 * Converts a ControlEnvelope to and from a JSON object; the message itself is coded by
 * ControlMessage's own writeJson and readJson.
 */
#include "AmbCore/Wire/ControlEnvelope.h"

namespace amb {

nlohmann::json writeJson(const ControlEnvelope& envelope)
{
    return JsonObjectOut()
        .set("id", envelope.id)
        .set("replyTo", envelope.replyTo)
        .set("message", envelope.message)
        .take();
}

void readJson(const JsonIn& in, ControlEnvelope& envelope)
{
    envelope.id = in.required<std::uint32_t>("id");
    envelope.replyTo = in.optional<std::uint32_t>("replyTo");
    envelope.message = in.required<ControlMessage>("message");
}

} // namespace amb
