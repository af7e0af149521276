/*
 * Maps beta answer values to their raw text and back, and reads and writes an answer as a two-key
 * JSON object.
 */
#include "AmbCore/Model/BetaAnswer.h"

#include <string>

namespace amb {

std::string_view BetaAnswer::rawValue(Value value)
{
    switch (value) {
    case Value::works:
        return "works";
    case Value::problem:
        return "problem";
    case Value::skipped:
        return "skipped";
    case Value::notNeeded:
        return "notNeeded";
    }
    // Reached only for a value outside the four enumerators, such as one made by a cast; it falls
    // back to "works".
    return "works";
}

std::optional<BetaAnswer::Value> BetaAnswer::valueFromRaw(std::string_view raw)
{
    // Linear search over allValues, so a new enumerator needs an entry in allValues and a case in
    // rawValue before it can be read.
    for (const Value value : allValues)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

nlohmann::json writeJson(const BetaAnswer& answer)
{
    return JsonObjectOut()
        .set("value", std::string(BetaAnswer::rawValue(answer.value)))
        .set("at", answer.at)
        .take();
}

void readJson(const JsonIn& in, BetaAnswer& answer)
{
    const auto raw = in.required<std::string>("value");
    const auto value = BetaAnswer::valueFromRaw(raw);
    if (!value)
        in.fail(JsonError::Kind::dataCorrupted, "Cannot initialize Value from invalid String value " + raw);
    answer.value = *value;
    answer.at = in.required<Timestamp>("at");
}

} // namespace amb
