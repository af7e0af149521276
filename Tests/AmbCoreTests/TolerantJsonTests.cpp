/*
 * Checks tolerant JSON reading. A single key that fails to read leaves the caller's field at its
 * prior value, while a map or set fails as a whole when any element is bad. Empty collections are
 * written as empty JSON containers.
 */
#include "AmbCore/Json/TolerantJson.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace amb {
namespace {

using nlohmann::json;

TEST(TolerantJson, ReadKeyKeepsTheFieldWhenTheValueDoesNotRead)
{
    const json object = json::parse(R"({"n": 8, "f": 8.0, "s": "8", "null": null, "big": 9223372036854775808,
                                       "half": 8.5, "b": true, "date": "2026-10-05T12:00:00.5Z"})");
    const JsonIn in(object);
    // Each lookup starts from 4, so a result of 4 means the value was refused: a string, null, a
    // number past the int64 range, a fraction, a boolean or a missing key. 8.0 is accepted because
    // it has no fractional part.
    const auto integer = [&](const char* key) {
        std::int64_t field = 4;
        TolerantJson::readKey(in, key, field);
        return field;
    };
    EXPECT_EQ(integer("n"), 8);
    EXPECT_EQ(integer("f"), 8);
    for (const char* key : {"s", "null", "big", "half", "b", "missing"})
        EXPECT_EQ(integer(key), 4) << key;

    std::optional<bool> flag;
    TolerantJson::readKey(in, "n", flag);
    EXPECT_EQ(flag, std::nullopt);
    TolerantJson::readKey(in, "b", flag);
    EXPECT_EQ(flag, true);
    // A null value does not clear an optional that already holds true.
    TolerantJson::readKey(in, "null", flag);
    EXPECT_EQ(flag, true);

    std::optional<Timestamp> date;
    TolerantJson::readKey(in, "date", date);
    EXPECT_EQ(date, std::nullopt);
}

TEST(TolerantJson, CollectionsFailWholeOnOneBadElement)
{
    const auto integers = [](const char* text) {
        const json value = json::parse(text);
        std::optional<std::map<std::string, std::int64_t>> out;
        try {
            out = TolerantJson::mapOf<std::int64_t>(JsonIn(value));
        } catch (const JsonError&) {
        }
        return out;
    };
    // The float 2.0 is accepted as 2, one string element makes the whole map fail, and an array is
    // never read as a map.
    EXPECT_EQ(integers(R"({"x": 1, "y": 2.0})"), (std::map<std::string, std::int64_t>{{"x", 1}, {"y", 2}}));
    EXPECT_EQ(integers(R"({"x": 1, "y": "2"})"), std::nullopt);
    EXPECT_EQ(integers(R"([1])"), std::nullopt);

    const json repeated = json::parse(R"(["b", "a", "b"])");
    // Repeated strings collapse into one set entry, and a non-string element throws rather than
    // being skipped.
    EXPECT_EQ(TolerantJson::stringSet(JsonIn(repeated)), (std::set<std::string>{"a", "b"}));
    const json mixed = json::parse(R"(["a", 1])");
    EXPECT_THROW(TolerantJson::stringSet(JsonIn(mixed)), JsonError);
    EXPECT_EQ(TolerantJson::writeSet({}), json::array());
    EXPECT_EQ(TolerantJson::writeMap(std::map<std::string, std::int64_t>{}), json::object());
}

} // namespace
} // namespace amb
