#pragma once

#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Json/StrictJson.h"

#include <span>
#include <string>
#include <string_view>

namespace amb::WireJSON {

// The one JSON form of every control payload: compact, keys in ascending order, "/" written as "\/",
// bytes as Base64. Throws JsonError for a non-finite double. Stateless; safe from any thread.
template <class T>
std::string encode(const T& value)
{
    return JsonText::write(writeJson(value));
}

// Strict reading (StrictJson.h); throws JsonError.
template <class T>
T decode(std::span<const std::uint8_t> bytes)
{
    const auto value = JsonText::parse(bytes);
    return decodeJson<T>(value);
}
template <class T>
T decode(std::string_view text)
{
    const auto value = JsonText::parse(text);
    return decodeJson<T>(value);
}

} // namespace amb::WireJSON
