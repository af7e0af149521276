/*
 * Checks the JSON building blocks: Base64 and IsoDate conversions, JsonText parsing and writing,
 * and the StrictJson readers and writers that map C++ values to JSON. A small Sample struct with
 * writeJson and readJson overloads drives decodeJsonText through integers, optionals, arrays and
 * bytes. The shared expectDecodeErrors helper checks each failure's kind, coding path and message.
 * The expected outputs fix the exact text format: compact, keys sorted, slash escaped,
 * whole-second UTC dates.
 */
#include "AmbCore/Json/Base64.h"
#include "AmbCore/Json/IsoDate.h"
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Json/StrictJson.h"

#include "JsonErrorCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace amb {
namespace {

using namespace std::chrono;

TEST(Base64, EncodesStandardAlphabetWithPadding)
{
    const struct {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x80, 0xFF, 0x10}, "AID/EA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RefusesAnythingButCanonicalStandardText)
{
    // Refused are missing or extra padding, padding in the middle, white space and the URL-safe
    // alphabet. Zh== and Zm9= are refused too, because their unused low bits are not zero.
    for (const char* text : {"Zg=", "Zg", "Zm9", "Z===", "====", "Zg==Zg==", "Zm 9v", "Zm9v\n", "-_8=", "Zh==",
                             "Zm9=", "Zm=v", "Zm8=="})
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
}

TEST(IsoDate, WritesWholeSecondsUtc)
{
    const Timestamp t = sys_days{2025y / March / 1} + 9h + 30min + 7s + 999ms;
    EXPECT_EQ(IsoDate::format(t), "2025-03-01T09:30:07Z");
    EXPECT_EQ(IsoDate::format(Timestamp{}), "1970-01-01T00:00:00Z");
    // Writing drops the milliseconds by rounding down, not toward zero: 1 ms before the epoch
    // prints as 23:59:59 on the previous day.
    EXPECT_EQ(IsoDate::format(Timestamp{} - 1ms), "1969-12-31T23:59:59Z");
}

TEST(IsoDate, ReadsInternetDateTimeWithoutFraction)
{
    // Zone offsets are applied, so 01:59:59+02:00 and 22:29:59-01:30 name the same instant.
    // Lowercase t and z are accepted. February 29 of 2023, fractions, a missing zone, a space
    // separator, out-of-range fields and epoch numbers are refused.
    const Timestamp expected = sys_days{2024y / February / 29} + 23h + 59min + 59s;
    const struct {
        const char* text;
        std::optional<Timestamp> time;
    } cases[] = {
        {"2024-02-29T23:59:59Z", expected},
        {"2024-03-01T01:59:59+02:00", expected},
        {"2024-02-29T22:29:59-01:30", expected},
        {"2024-02-29t23:59:59z", expected},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-02-29T23:59:59.5Z", std::nullopt},
        {"2024-02-29T23:59:59", std::nullopt},
        {"2024-02-29 23:59:59Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-02-29T24:00:00Z", std::nullopt},
        {"2024-02-29T23:60:00Z", std::nullopt},
        {"1709251199", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsoDate::parse(c.text), c.time) << c.text;
}

TEST(JsonText, CompactSortedWithEscapedSlash)
{
    const auto value = JsonText::parse(R"({"b":[1,-2,0.5,true,null],"a":"x/y\"\\\n\u0001é","A":{}})");
    EXPECT_EQ(JsonText::write(value), "{\"A\":{},\"a\":\"x\\/y\\\"\\\\\\n\\u0001é\",\"b\":[1,-2,0.5,true,null]}");
    // A whole-valued double prints without a fraction.
    EXPECT_EQ(JsonText::write(nlohmann::json(60.0)), "60");
    EXPECT_EQ(JsonText::write(nlohmann::json(0.1)), "0.1");
    // An invalid UTF-8 byte is replaced by U+FFFD on output instead of failing.
    EXPECT_EQ(JsonText::write(nlohmann::json(std::string("bad\xFFtext"))), "\"bad\xEF\xBF\xBDtext\"");
    // Pretty style indents by two spaces, puts a space on each side of the colon and keeps empty
    // containers on one line.
    EXPECT_EQ(JsonText::write(JsonText::parse(R"({"k":[1,{}],"e":[]})"), JsonText::Style::pretty),
              "{\n  \"e\" : [],\n  \"k\" : [\n    1,\n    {}\n  ]\n}");
}

TEST(JsonText, RefusesNonFiniteNumbersAndBadText)
{
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(JsonText::write(nlohmann::json::array({d})), JsonError);
    // Each parse failure, from empty text and a trailing comma to an out-of-range 1e400, invalid
    // UTF-8 and trailing content, is reported as dataCorrupted.
    for (const char* text : {"", "{", "{\"a\":1,}", "NaN", "1e400", "\"\xFF\"", "[1] 2"}) {
        try {
            JsonText::parse(text);
            ADD_FAILURE() << text;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind(), JsonError::Kind::dataCorrupted) << text;
        }
    }
    // Nesting one level deeper than maxDepth is refused, while exactly maxDepth parses.
    EXPECT_THROW(JsonText::parse(std::string(JsonText::maxDepth + 1, '[') + std::string(JsonText::maxDepth + 1, ']')),
                 JsonError);
    EXPECT_NO_THROW(JsonText::parse(std::string(JsonText::maxDepth, '[') + std::string(JsonText::maxDepth, ']')));
}

struct Sample {
    std::int32_t count = 0;
    std::optional<std::string> note;
    std::vector<std::uint32_t> ids;
    Bytes data;
    bool operator==(const Sample&) const = default;
};

nlohmann::json writeJson(const Sample& s)
{
    // Each set call adds one key, and set with an empty optional adds none, as the expected text
    // below shows for note.
    return JsonObjectOut().set("count", s.count).set("note", s.note).set("ids", s.ids).set("data", s.data).take();
}

void readJson(const JsonIn& in, Sample& s)
{
    s.count = in.required<std::int32_t>("count");
    s.note = in.optional<std::string>("note");
    s.ids = in.required<std::vector<std::uint32_t>>("ids");
    s.data = in.required<Bytes>("data");
}

TEST(StrictJson, WritesPresentFieldsOnlyAndReadsThemBack)
{
    const Sample sample{-3, std::nullopt, {1, 4294967295u}, {0xFF, 0x00}};
    // The bytes FF 00 come out as Base64 /wA= with its slash escaped.
    EXPECT_EQ(JsonText::write(writeJson(sample)), R"({"count":-3,"data":"\/wA=","ids":[1,4294967295]})");
    // Unknown keys are ignored, and a null optional decodes as absent.
    EXPECT_EQ(decodeJsonText<Sample>(R"({"count":-3,"data":"/wA=","ids":[1,4294967295],"extra":[{}]})"), sample);
    EXPECT_EQ(decodeJsonText<Sample>(R"({"count":-3,"note":null,"data":"/wA=","ids":[1,4294967295]})"), sample);
    // An integer field accepts any number with a whole value, so 3.0 gives 3 and 1e2 gives 100;
    // empty Base64 gives empty bytes.
    EXPECT_EQ(decodeJsonText<Sample>(R"({"count":3.0,"note":"n","data":"","ids":[1e2]})"),
              (Sample{3, "n", {100}, {}}));
}

TEST(StrictJson, ReportsEachFailureWithKindAndPath)
{
    using K = JsonError::Kind;
    // Each case names the expected kind and coding path. The path names the key, adds [i] for an
    // array element and is empty for the root. Out-of-range and fractional numbers give
    // dataCorrupted, wrong JSON types give typeMismatch, and null where a value is required gives
    // valueNotFound.
    test::expectDecodeErrors<Sample>({
        {R"({"data":"","ids":[]})", K::keyNotFound, "count", "No value associated with key \"count\"."},
        {R"({"count":null,"data":"","ids":[]})", K::valueNotFound, "count",
         "Expected Int32 value but found null instead."},
        {R"({"count":"1","data":"","ids":[]})", K::typeMismatch, "count",
         "Expected to decode Int32 but found a string instead."},
        {R"({"count":true,"data":"","ids":[]})", K::typeMismatch, "count", nullptr},
        {R"({"count":1.5,"data":"","ids":[]})", K::dataCorrupted, "count",
         "Parsed JSON number <1.5> does not fit in Int32."},
        {R"({"count":2147483648,"data":"","ids":[]})", K::dataCorrupted, "count",
         "Parsed JSON number <2147483648> does not fit in Int32."},
        {R"({"count":-2147483649,"data":"","ids":[]})", K::dataCorrupted, "count", nullptr},
        {R"({"count":1,"note":5,"data":"","ids":[]})", K::typeMismatch, "note", nullptr},
        {R"({"count":1,"data":"","ids":[-1]})", K::dataCorrupted, "ids[0]", nullptr},
        {R"({"count":1,"data":"","ids":[1,4294967296]})", K::dataCorrupted, "ids[1]", nullptr},
        {R"({"count":1,"data":"","ids":[1,null]})", K::valueNotFound, "ids[1]", nullptr},
        {R"({"count":1,"data":"","ids":{}})", K::typeMismatch, "ids", nullptr},
        {R"({"count":1,"data":"Zg=","ids":[]})", K::dataCorrupted, "data", "Encountered Data is not valid Base64."},
        {R"({"count":1,"data":[102],"ids":[]})", K::typeMismatch, "data", nullptr},
        {R"([])", K::typeMismatch, "", "Expected to decode Dictionary but found an array instead."},
        {R"(null)", K::valueNotFound, "", nullptr},
    });
}

TEST(StrictJson, IntegerLimitsPerWidth)
{
    EXPECT_EQ(decodeJsonText<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decodeJsonText<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // Negative zero reads as 0 even for an unsigned type.
    EXPECT_EQ(decodeJsonText<std::uint32_t>("-0"), 0u);
    EXPECT_THROW(decodeJsonText<std::int64_t>("9223372036854775808"), JsonError);
    EXPECT_THROW(decodeJsonText<std::uint64_t>("18446744073709551616"), JsonError);
    // 9.3e18 exceeds the int64 maximum of about 9.22e18, so it fails rather than clamping.
    EXPECT_THROW(decodeJsonText<std::int64_t>("9.3e18"), JsonError);
    EXPECT_THROW(decodeJsonText<std::uint8_t>("256"), JsonError);
    // A double reads a JSON integer but not a quoted number.
    EXPECT_EQ(decodeJsonText<double>("7"), 7.0);
    EXPECT_THROW(decodeJsonText<double>("\"7\""), JsonError);
    EXPECT_THROW(amb::writeJson(std::nan("")), JsonError);
}

TEST(StrictJson, DatesAsIsoText)
{
    const Timestamp t = sys_days{2025y / March / 1} + 9h + 30min;
    EXPECT_EQ(amb::writeJson(t), "2025-03-01T09:30:00Z");
    EXPECT_EQ(decodeJsonText<Timestamp>("\"2025-03-01T09:30:00Z\""), t);
    // Dates are accepted only as whole-second ISO text; a number, a fractional string or other
    // text fails.
    for (const char* text : {"1740821400", "\"2025-03-01T09:30:00.000Z\"", "\"yesterday\""})
        EXPECT_THROW(decodeJsonText<Timestamp>(text), JsonError) << text;
}

} // namespace
} // namespace amb
