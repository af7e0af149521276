#pragma once

// Strict JSON coding of records: a required key must be present with a value of the right type, an
// optional key may be missing or null, unknown keys are ignored, absent optionals are left out when
// writing, integers must be whole and fit their field, doubles must be finite, bytes travel as standard
// Base64 and times as ISO-8601 text. Every failure is a JsonError carrying the coding path.
//
// A record T takes part by declaring, in namespace amb:
//   nlohmann::json writeJson(const T&);
//   void readJson(const JsonIn&, T&);

#include "AmbCore/Json/IsoDate.h"
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Wire/Bytes.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace amb {

// A JSON value being read, with the path that leads to it (for error texts). Holds references only:
// the JSON value and the parent outlive it.
class JsonIn {
public:
    explicit JsonIn(const nlohmann::json& value) : value_(&value) {}
    JsonIn(const nlohmann::json& value, const JsonIn& parent, std::string_view key)
        : value_(&value), parent_(&parent), key_(key)
    {
    }
    JsonIn(const nlohmann::json& value, const JsonIn& parent, size_t index)
        : value_(&value), parent_(&parent), index_(index)
    {
    }

    const nlohmann::json& value() const { return *value_; }
    // "message.appList._0[2].pid"
    std::string codingPath() const;

    [[noreturn]] void fail(JsonError::Kind kind, std::string text) const;
    // typeMismatch "Expected to decode <expected> but found <what this value is> instead.", or for a null
    // valueNotFound "Expected <expected> value but found null instead."
    [[noreturn]] void typeMismatch(std::string_view expected) const;

    // The value's members; throws typeMismatch when it is not an object.
    const nlohmann::json::object_t& object() const;
    // The member under `key`, or nullptr when missing; throws typeMismatch when this is not an object.
    const nlohmann::json* find(std::string_view key) const;

    // The member as T: missing → keyNotFound, null → valueNotFound, else read as T.
    template <class T>
    T required(std::string_view key) const;
    // The member as T; absent when the key is missing or its value is null.
    template <class T>
    std::optional<T> optional(std::string_view key) const;
    // This value as T.
    template <class T>
    T as() const;

private:
    const nlohmann::json* value_;
    const JsonIn* parent_ = nullptr;
    std::string_view key_;
    size_t index_ = static_cast<size_t>(-1);
};

// Reading the primitive types. Each throws JsonError on a null, on another JSON type, on an integer that is
// not whole or does not fit, on text that is not Base64 (Bytes) or not an ISO-8601 date (Timestamp).
void readJson(const JsonIn& in, bool& out);
void readJson(const JsonIn& in, std::uint8_t& out);
void readJson(const JsonIn& in, std::int32_t& out);
void readJson(const JsonIn& in, std::uint32_t& out);
void readJson(const JsonIn& in, std::int64_t& out);
void readJson(const JsonIn& in, std::uint64_t& out);
void readJson(const JsonIn& in, double& out);
void readJson(const JsonIn& in, std::string& out);
void readJson(const JsonIn& in, Bytes& out);
void readJson(const JsonIn& in, Timestamp& out);

template <class T>
void readJson(const JsonIn& in, std::vector<T>& out)
{
    const auto& value = in.value();
    if (!value.is_array())
        in.typeMismatch("Array");
    out.clear();
    out.reserve(value.size());
    size_t index = 0;
    for (const auto& element : value) {
        const JsonIn item(element, in, index++);
        out.push_back(item.as<T>());
    }
}

// A string enumeration: the raw value's case, or dataCorrupted "Cannot initialize <typeName> from invalid
// String value <text>".
template <class E, class FromRaw>
E readRawString(const JsonIn& in, std::string_view typeName, FromRaw fromRaw)
{
    const auto text = in.as<std::string>();
    const std::optional<E> value = fromRaw(text);
    if (!value)
        in.fail(JsonError::Kind::dataCorrupted,
                "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
    return *value;
}

// Enumerations with string raw values keep their raw values in a table indexed by the case's number.
template <class E, size_t N>
constexpr std::optional<E> caseNamed(const std::array<std::string_view, N>& rawValues, std::string_view raw)
{
    for (size_t i = 0; i < N; ++i)
        if (rawValues[i] == raw)
            return static_cast<E>(i);
    return std::nullopt;
}

template <class T>
T JsonIn::as() const
{
    T out{};
    readJson(*this, out);
    return out;
}

template <class T>
T JsonIn::required(std::string_view key) const
{
    const nlohmann::json* member = find(key);
    if (!member) {
        const JsonIn at(*value_, *this, key);
        at.fail(JsonError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    return JsonIn(*member, *this, key).as<T>();
}

template <class T>
std::optional<T> JsonIn::optional(std::string_view key) const
{
    const nlohmann::json* member = find(key);
    if (!member || member->is_null())
        return std::nullopt;
    return JsonIn(*member, *this, key).as<T>();
}

// Writing the primitive types. A double that is NaN or infinite throws JsonError(invalidValue).
template <class T>
    requires std::is_arithmetic_v<T>
nlohmann::json writeJson(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            throw JsonError(JsonError::Kind::invalidValue, "",
                            std::string("Unable to encode Double.") + (std::isnan(value) ? "nan" : "infinity") +
                                " directly in JSON.");
    }
    return nlohmann::json(value);
}
inline nlohmann::json writeJson(const std::string& value) { return nlohmann::json(value); }
nlohmann::json writeJson(const Bytes& value);
nlohmann::json writeJson(Timestamp value);

template <class T>
nlohmann::json writeJson(const std::vector<T>& values)
{
    nlohmann::json array = nlohmann::json::array();
    array.get_ref<nlohmann::json::array_t&>().reserve(values.size());
    for (const auto& value : values)
        array.push_back(writeJson(value));
    return array;
}

// Builds one JSON object; absent optionals leave no key.
class JsonObjectOut {
public:
    template <class T>
    JsonObjectOut& set(std::string_view key, const T& value)
    {
        object_[std::string(key)] = writeJson(value);
        return *this;
    }
    template <class T>
    JsonObjectOut& set(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            object_[std::string(key)] = writeJson(*value);
        return *this;
    }
    JsonObjectOut& set(std::string_view key, nlohmann::json value)
    {
        object_[std::string(key)] = std::move(value);
        return *this;
    }
    nlohmann::json take() { return std::move(object_); }

private:
    nlohmann::json object_ = nlohmann::json::object();
};

// Reads a whole JSON value as T.
template <class T>
T decodeJson(const nlohmann::json& value)
{
    return JsonIn(value).as<T>();
}

// Parses JSON text (JsonText::parse) and reads it as T.
nlohmann::json parseJsonText(std::string_view text);
template <class T>
T decodeJsonText(std::string_view text)
{
    const auto value = parseJsonText(text);
    return decodeJson<T>(value);
}

} // namespace amb
