/*
 * Implements the strict readers declared in the header. Each reader checks the JSON kind first and
 * on a mismatch calls typeMismatch, which throws a JsonError carrying the coding path built by
 * walking the JsonIn parent chain. Integers of every width share readInteger, which accepts
 * unsigned, signed and whole floating encodings and range-checks each against the target type.
 * Bytes and times arrive as strings decoded by Base64 and IsoDate, and decode failures become
 * dataCorrupted.
 */
#include "AmbCore/Json/StrictJson.h"

#include "AmbCore/Json/Base64.h"
#include "AmbCore/Json/JsonText.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace amb {
namespace {

// Names the value's JSON kind for the found part of mismatch messages.
std::string_view kindOf(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "a dictionary";
    default: return "an unknown value";
    }
}

template <class Int>
void readInteger(const JsonIn& in, Int& out, std::string_view typeName)
{
    const auto& value = in.value();
    // Throws through fail, so the cast after each range check is reached only by values that fit.
    const auto doesNotFit = [&](const std::string& number) {
        in.fail(JsonError::Kind::dataCorrupted,
                fmt::format("Parsed JSON number <{}> does not fit in {}.", number, typeName));
    };
    using Limits = std::numeric_limits<Int>;
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        // An unsigned value only needs the upper bound.
        if (v > static_cast<std::uint64_t>(Limits::max()))
            doesNotFit(std::to_string(v));
        out = static_cast<Int>(v);
        return;
    }
    case nlohmann::json::value_t::number_integer: {
        const auto v = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<Int>) {
            if (v < static_cast<std::int64_t>(Limits::min()) || v > static_cast<std::int64_t>(Limits::max()))
                doesNotFit(std::to_string(v));
        } else {
            // For unsigned targets a negative value fails first, then the comparison runs in
            // uint64 so the bound cannot wrap.
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max()))
                doesNotFit(std::to_string(v));
        }
        out = static_cast<Int>(v);
        return;
    }
    case nlohmann::json::value_t::number_float: {
        // A whole number written with a fraction or exponent ("3.0", "1e2") is still a whole number.
        const double v = value.get<double>();
        // Both limits as doubles: min is exact (0 or -2^k), max + 1 is 2^k.
        const double low = static_cast<double>(Limits::min());
        // Example: for Int32 digits is 31, so 2147483648.0 is rejected while 2147483647.0 is read;
        // for UInt8 the bound is 256.
        const double highExclusive = std::ldexp(1.0, Limits::digits);
        // A NaN fails here too, since it is unequal to its own truncation.
        if (v != std::trunc(v) || v < low || v >= highExclusive)
            doesNotFit(fmt::format("{}", v));
        out = static_cast<Int>(v);
        return;
    }
    // Strings, bools, null and containers end here; a null becomes valueNotFound.
    default: in.typeMismatch(typeName);
    }
}

} // namespace

std::string JsonIn::codingPath() const
{
    // The root has no name, so its path is empty.
    if (!parent_)
        return "";
    std::string path = parent_->codingPath();
    // Example: root, then key message, key appList, index 2 gives message.appList[2]; index_ left
    // at its all-ones default marks a keyed step.
    if (index_ != static_cast<size_t>(-1))
        return path + "[" + std::to_string(index_) + "]";
    return path.empty() ? std::string(key_) : path + "." + std::string(key_);
}

void JsonIn::fail(JsonError::Kind kind, std::string text) const
{
    throw JsonError(kind, codingPath(), std::move(text));
}

void JsonIn::typeMismatch(std::string_view expected) const
{
    // A null is reported as a missing value rather than a wrong kind; fail never returns, so only
    // one error is thrown.
    if (value_->is_null())
        fail(JsonError::Kind::valueNotFound, fmt::format("Expected {} value but found null instead.", expected));
    fail(JsonError::Kind::typeMismatch,
         fmt::format("Expected to decode {} but found {} instead.", expected, kindOf(*value_)));
}

const nlohmann::json::object_t& JsonIn::object() const
{
    if (!value_->is_object())
        typeMismatch("Dictionary");
    return value_->get_ref<const nlohmann::json::object_t&>();
}

const nlohmann::json* JsonIn::find(std::string_view key) const
{
    const auto& members = object();
    const auto found = members.find(key);
    // Null only for a missing key; a present null comes back as a pointer to that null, which
    // callers handle themselves.
    return found == members.end() ? nullptr : &found->second;
}

void readJson(const JsonIn& in, bool& out)
{
    if (!in.value().is_boolean())
        in.typeMismatch("Bool");
    out = in.value().get<bool>();
}

void readJson(const JsonIn& in, std::uint8_t& out) { readInteger(in, out, "UInt8"); }
void readJson(const JsonIn& in, std::int32_t& out) { readInteger(in, out, "Int32"); }
void readJson(const JsonIn& in, std::uint32_t& out) { readInteger(in, out, "UInt32"); }
void readJson(const JsonIn& in, std::int64_t& out) { readInteger(in, out, "Int64"); }
void readJson(const JsonIn& in, std::uint64_t& out) { readInteger(in, out, "UInt64"); }

void readJson(const JsonIn& in, double& out)
{
    if (!in.value().is_number())
        in.typeMismatch("Double");
    // Any number kind is accepted and converted to double.
    out = in.value().get<double>();
}

void readJson(const JsonIn& in, std::string& out)
{
    if (!in.value().is_string())
        in.typeMismatch("String");
    out = in.value().get_ref<const std::string&>();
}

void readJson(const JsonIn& in, Bytes& out)
{
    if (!in.value().is_string())
        in.typeMismatch("Data");
    auto bytes = Base64::decode(in.value().get_ref<const std::string&>());
    // Base64::decode yields nothing for malformed text.
    if (!bytes)
        in.fail(JsonError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    out = std::move(*bytes);
}

void readJson(const JsonIn& in, Timestamp& out)
{
    if (!in.value().is_string())
        in.typeMismatch("Date");
    const auto& text = in.value().get_ref<const std::string&>();
    const auto time = IsoDate::parse(text);
    if (!time)
        in.fail(JsonError::Kind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
    out = *time;
}

nlohmann::json writeJson(const Bytes& value) { return nlohmann::json(Base64::encode(value)); }

nlohmann::json writeJson(Timestamp value) { return nlohmann::json(IsoDate::format(value)); }

nlohmann::json parseJsonText(std::string_view text) { return JsonText::parse(text); }

} // namespace amb
