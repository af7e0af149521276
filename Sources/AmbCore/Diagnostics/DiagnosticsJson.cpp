/*
 * Reads integers strictly from decoded diagnostics records and writes JSON values as compact or
 * pretty text. The integer readers accept only values the parser typed as integers, so a number
 * with a fraction or exponent fails. `pretty` takes the writer's indented output and removes the
 * escaping backslash from every "\/".
 */
#include "AmbCore/Diagnostics/DiagnosticsJson.h"

#include "AmbCore/Json/JsonText.h"

#include <limits>

namespace amb::DiagnosticsJson {

std::int64_t wholeInt(const JsonIn& in)
{
    const auto& value = in.value();
    switch (value.type()) {
    // The parser types a number by how it is written, so "3" arrives here but "3.0" arrives as a
    // float.
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        // An unsigned value above the int64 maximum, such as 9223372036854775808, fails as data
        // corruption.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            in.fail(JsonError::Kind::dataCorrupted, "Parsed JSON number <" + std::to_string(v) + "> does not fit in Int64.");
        return static_cast<std::int64_t>(v);
    }
    case nlohmann::json::value_t::number_float:
        in.fail(JsonError::Kind::dataCorrupted, "Parsed JSON number <" + value.dump() + "> does not fit in Int64.");
    // Strings, booleans, arrays, objects and null are reported as a type mismatch for Int64.
    default: in.typeMismatch("Int64");
    }
}

std::int64_t requiredWholeInt(const JsonIn& object, std::string_view key)
{
    const nlohmann::json* member = object.find(key);
    if (!member)
        JsonIn(object.value(), object, key)
            .fail(JsonError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    return wholeInt(JsonIn(*member, object, key));
}

std::optional<std::int64_t> optionalWholeInt(const JsonIn& object, std::string_view key)
{
    const nlohmann::json* member = object.find(key);
    // A null member counts as absent, the same as a missing key.
    if (!member || member->is_null())
        return std::nullopt;
    return wholeInt(JsonIn(*member, object, key));
}

std::optional<std::string> compact(const nlohmann::json& value)
{
    try {
        return JsonText::write(value, JsonText::Style::compact);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<std::string> pretty(const nlohmann::json& value)
{
    std::string escaped;
    try {
        escaped = JsonText::write(value, JsonText::Style::pretty);
    } catch (const JsonError&) {
        return std::nullopt;
    }
    // Every backslash of the output starts an escape, so "\/" can only be an escaped slash.
    std::string out;
    out.reserve(escaped.size());
    // Escapes are read as pairs, so an escaped backslash followed by "/" stays intact. For
    // example, `a\/b` becomes `a/b`, while `\\` is copied as both characters.
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A lone backslash at the very end is copied by the else branch unchanged.
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            if (escaped[i + 1] != '/')
                out.push_back('\\');
            out.push_back(escaped[++i]);
        } else {
            out.push_back(escaped[i]);
        }
    }
    return out;
}

} // namespace amb::DiagnosticsJson
