#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// JSON coding shared by the diagnostics records.
namespace amb::DiagnosticsJson {

// An integer of a decoded diagnostics record: a JSON number written without fraction or exponent that fits
// 64 bits. "3.0" is refused, unlike the schema's reading of integers.
std::int64_t wholeInt(const JsonIn& in);
std::int64_t requiredWholeInt(const JsonIn& object, std::string_view key);
std::optional<std::int64_t> optionalWholeInt(const JsonIn& object, std::string_view key);

// The compact text of a value: keys sorted, "/" written as "\/". Nothing when the value holds a number
// that is not finite; such a document is not encodable as a whole.
std::optional<std::string> compact(const nlohmann::json& value);
// Indented, keys sorted, "/" written plainly: the form shown to the user.
std::optional<std::string> pretty(const nlohmann::json& value);

// A record's compact text, or nothing when its JSON cannot be built.
template <class T>
std::optional<std::string> encodeCompact(const T& record)
{
    try {
        return compact(writeJson(record));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace amb::DiagnosticsJson
