#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace amb {

// Tolerant reading of persisted records: each key is read by itself, and a key that is missing, null or
// unreadable leaves its field as it is, so one bad value never disturbs the others. The values themselves
// are read with the strict readers (StrictJson.h); only a JsonError is absorbed.
namespace TolerantJson {

// The value read as T, or nothing when it does not read.
template <class T>
std::optional<T> attempt(const nlohmann::json& value)
{
    try {
        return decodeJson<T>(value);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Reads `key` of the object `in` with `read` (a function of a JsonIn that throws JsonError) into `field`.
template <class T, class Read>
void readKey(const JsonIn& in, std::string_view key, T& field, Read read)
{
    const nlohmann::json* member = in.find(key);
    if (!member || member->is_null())
        return;
    try {
        field = read(JsonIn(*member, in, key));
    } catch (const JsonError&) {
    }
}

template <class T>
void readKey(const JsonIn& in, std::string_view key, T& field)
{
    readKey(in, key, field, [](const JsonIn& value) { return value.as<T>(); });
}

template <class T>
void readKey(const JsonIn& in, std::string_view key, std::optional<T>& field)
{
    readKey(in, key, field, [](const JsonIn& value) { return std::optional<T>(value.as<T>()); });
}

// Strict readers and writers of the collections the persisted records hold: one unreadable element
// fails the whole collection.

// A JSON object read as a map, each value with `read`.
template <class Read>
auto mapWith(const JsonIn& in, Read read) -> std::map<std::string, decltype(read(in))>
{
    std::map<std::string, decltype(read(in))> out;
    for (const auto& [key, value] : in.object())
        out.emplace(key, read(JsonIn(value, in, key)));
    return out;
}

template <class T>
std::map<std::string, T> mapOf(const JsonIn& in)
{
    return mapWith(in, [](const JsonIn& value) { return value.as<T>(); });
}

template <class T>
nlohmann::json writeMap(const std::map<std::string, T>& values)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values)
        object[key] = writeJson(value);
    return object;
}

// An array of strings; a string listed twice is kept once.
std::set<std::string> stringSet(const JsonIn& in);
nlohmann::json writeSet(const std::set<std::string>& values);

} // namespace TolerantJson
} // namespace amb
