/*
 * Tests check the small JSON Schema subset used for diagnostics. SchemaNode values are built by
 * hand or read by parseFile, which turns a schema document into named definitions, a root name and
 * rule names. The file refuses keywords it cannot enforce. validate throws a Problem naming the
 * path of the first bad field. Lookups follow $ref chains to read properties, ranges and patterns.
 * SchemaRegex compiles only anchored patterns and caches each one for shared use across threads.
 */
#include "AmbCore/Diagnostics/DiagnosticsSchemaFile.h"
#include "AmbCore/Diagnostics/SchemaNode.h"
#include "AmbCore/Diagnostics/SchemaRegex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace amb {
namespace {

using nlohmann::json;
using N = SchemaNode;
using Problem = DiagnosticsValidator::Problem;

// The problem text of validating `value` (absent when null), or "" when it is accepted.
std::string problemOf(const SchemaNode& node, const json* value, const N::Defs& defs = {}, const std::string& field = "f")
{
    try {
        node.validate(value, defs, field);
    } catch (const Problem& problem) {
        // Validation stops at the first problem, so only one text is ever returned.
        return problem.description();
    }
    return "";
}

std::string problemOf(const SchemaNode& node, const json& value, const N::Defs& defs = {}, const std::string& field = "f")
{
    // Passes the address, so a present null reaches validate as a value, unlike the nullptr that
    // means absent.
    return problemOf(node, &value, defs, field);
}

TEST(SchemaNodeValidation, AnAbsentValueFailsEveryTypedNode)
{
    // Ranges print with an ellipsis. Whole number bounds print with one decimal, and 1e20 prints
    // as 1e+20. A reference to an unknown name fails even before the value is looked at.
    const std::vector<std::pair<SchemaNode, const char*>> cases = {
        {N::object({}, {}), "f: missing"},
        {N::string(std::nullopt), "f: not a string"},
        {N::array(N::integer(0, 1)), "f: not a list"},
        {N::integer(0, 9), "f: not an integer in 0…9"},
        {N::number(0.0, 240.0), "f: not a number in 0.0…240.0"},
        {N::number(-0.5, 1e20), "f: not a number in -0.5…1e+20"},
        {N::constant(true), "f: must be true"},
        {N::constant(false), "f: must be false"},
        {N::constant(std::int64_t{1}), "f: must be 1"},
        {N::constant(std::string("app")), "f: must be app"},
        {N::oneOfStrings({"a"}), "f: unknown value"},
        {N::ref("nowhere"), "f: schema has no definition nowhere"},
    };
    for (const auto& [node, text] : cases)
        EXPECT_EQ(problemOf(node, nullptr), text);
}

TEST(SchemaNodeValidation, KeepsBooleansNumbersAndTextsApart)
{
    struct Case {
        const char* name;
        SchemaNode node;
        json value;
        bool accepted;
    };
    // Booleans are never numbers. A whole float counts as an integer, but values from 10^16 up are
    // refused even when written whole, while 8999999999999999 passes.
    const std::vector<Case> cases = {
        {"true is not 1", N::integer(0, 5), true, false},
        {"true is not a number", N::number(0, 5), true, false},
        {"1 is not true", N::constant(true), 1, false},
        {"2.0 is the integer 2", N::integer(0, 5), 2.0, true},
        {"2.5 is no integer", N::integer(0, 5), 2.5, false},
        {"1e16 is no integer", N::integer(0, std::int64_t{1} << 62), 1e16, false},
        {"10^16 written whole is no integer", N::integer(0, std::int64_t{1} << 62), json::parse("10000000000000000"), false},
        {"below 9e15 is an integer", N::integer(0, std::int64_t{1} << 62), json::parse("8999999999999999"), true},
        {"3.0 equals const 3", N::constant(std::int64_t{3}), 3.0, true},
        {"a number is not a text", N::string(std::nullopt), 5, false},
        {"null is not a string", N::string(std::nullopt), nullptr, false},
        {"integer range ends are inside", N::integer(4, 2048), 2048, true},
        {"below the minimum", N::integer(4, 2048), 3, false},
        {"a number node takes an integer", N::number(0.0, 240.0), 240, true},
        {"above a number maximum", N::number(0.0, 240.0), 240.5, false},
        {"enum is case-sensitive", N::oneOfStrings({"ok", "fail"}), "OK", false},
        {"const text is case-sensitive", N::constant(std::string("app")), "App", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf(c.node, c.value).empty(), c.accepted) << c.name << ": " << problemOf(c.node, c.value);
    // Failure texts name the inclusive range, so 3 against 4…2048 reports the whole range.
    EXPECT_EQ(problemOf(N::integer(4, 2048), 3), "f: not an integer in 4…2048");
    EXPECT_EQ(problemOf(N::number(0.0, 240.0), 240.5), "f: not a number in 0.0…240.0");
}

TEST(SchemaNodeValidation, StringsCountScalarsAndMatchWholeTexts)
{
    const auto bounded = N::string(std::nullopt, 2, 3);
    // Lengths count scalars, not bytes: three bytes here make two scalars, while two bytes of é
    // make one.
    EXPECT_EQ(problemOf(bounded, "e\xCC\x81"), ""); // e + combining acute: two scalars
    EXPECT_EQ(problemOf(bounded, "\xC3\xA9"), "f: shorter than 2");
    EXPECT_EQ(problemOf(bounded, "abcd"), "f: longer than 3");

    const auto code = N::string("^[a-z][a-z0-9_.]{0,39}$");
    EXPECT_EQ(problemOf(code, "abc"), "");
    // Patterns must match the whole text. A trailing or leading line feed does not slip past $ or
    // ^.
    for (const char* text : {"abc\n", "\nabc", "Abc", "abc def", ""})
        EXPECT_EQ(problemOf(code, text), "f: outside its pattern") << text;
    // The anchors bind around the group, so "ab" matches neither branch.
    EXPECT_EQ(problemOf(N::string("^(a|b)$"), "ab"), "f: outside its pattern");
    EXPECT_EQ(problemOf(N::string("^$"), ""), "");
    // A pattern that does not compile refuses every value.
    EXPECT_EQ(problemOf(N::string("^[a-$"), "a"), "f: outside its pattern");
}

TEST(SchemaNodeValidation, ObjectsReportTheFirstUnknownThenMissingThenBadKey)
{
    // Required keys are z and m; a stays optional.
    const auto node = N::object({{"a", N::integer(0, 1)}, {"z", N::string(std::nullopt)}, {"m", N::integer(0, 1)}}, {"z", "m"});
    struct Case {
        const char* value;
        const char* field;
        const char* problem;
    };
    // The expected texts show keys checked alphabetically: with both m and z missing, m is named,
    // and with every key bad, a is named. A field of "" gives bare key names, "app" prefixes
    // "app.".
    const std::vector<Case> cases = {
        {R"({"b":1,"c":1})", "", "b: not allowed"},
        {R"({"b":1,"c":1})", "app", "app.b: not allowed"},
        {R"({"q":1})", "", "q: not allowed"},
        {R"({"a":0})", "", "m: missing"},
        {R"({"m":0,"a":0})", "", "z: missing"},
        {R"({"m":null,"z":"x"})", "", "m: not an integer in 0…1"},
        {R"({"m":5,"z":7,"a":9})", "", "a: not an integer in 0…1"},
        {R"({"m":1,"z":"x"})", "", ""},
        {R"([1])", "", ": not an object"},
    };
    // The field argument becomes the path prefix of every reported key.
    for (const auto& c : cases)
        EXPECT_EQ(problemOf(node, json::parse(c.value), {}, c.field), c.problem) << c.value;
    // An unknown key is reported before a missing one.
    EXPECT_EQ(problemOf(node, json::parse(R"({"zz":1})"), {}, ""), "zz: not allowed");
}

TEST(SchemaNodeValidation, ArraysBoundTheirCountAndNameTheFailingElement)
{
    // The count is checked before the elements. The failing element is named by its index.
    const auto node = N::array(N::integer(0, 9), 1, 2);
    EXPECT_EQ(problemOf(node, json::array()), "f: fewer than 1 items");
    EXPECT_EQ(problemOf(node, json{1, 2, 3}), "f: more than 2 items");
    EXPECT_EQ(problemOf(node, json{1, 10}), "f[1]: not an integer in 0…9");
    EXPECT_EQ(problemOf(node, json{1, 10}, {}, ""), "[1]: not an integer in 0…9");
    EXPECT_EQ(problemOf(node, json{1}), "");
}

TEST(SchemaNodeValidation, OneOfReportsTheProblemOfTheMatchingKind)
{
    const N::Defs defs = {
        {"a", N::object({{"type", N::constant(std::string("a"))}, {"n", N::integer(0, 1)}}, {"type"})},
        {"b", N::object({{"type", N::constant(std::string("b"))}, {"s", N::string(std::nullopt)}}, {"type", "s"})},
        {"c", N::object({{"type", N::constant(std::string("c"))}}, {"type"})},
    };
    // An object is routed to the alternative whose type constant it carries, and that
    // alternative's own problem is reported.
    const auto node = N::oneOf({N::ref("a"), N::ref("b"), N::ref("c")});
    struct Case {
        const char* value;
        const char* problem;
    };
    // A missing or unknown type, or a non-object, reports type: unknown under the given field.
    const std::vector<Case> cases = {
        {R"({"type":"a","n":1})", ""},
        {R"({"type":"x"})", "events[2].type: unknown"},
        {R"({"n":1})", "events[2].type: unknown"},
        {R"("text")", "events[2].type: unknown"},
        {R"({"type":"a","n":5})", "events[2].n: not an integer in 0…1"},
        {R"({"type":"b"})", "events[2].s: missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf(node, json::parse(c.value), defs, "events[2]"), c.problem) << c.value;

    const auto loose = N::oneOf({N::integer(0, 5), N::integer(3, 9)});
    // Without type constants, a value matching two alternatives is refused. A value matching none
    // reports the first alternative's problem.
    EXPECT_EQ(problemOf(loose, 4), "f: matches more than one kind of event");
    EXPECT_EQ(problemOf(loose, 20), "f: not an integer in 0…5");
    // An empty oneOf accepts nothing and reports an unknown type.
    EXPECT_EQ(problemOf(N::oneOf({}), 1), "f.type: unknown");
}

TEST(SchemaNodeLookups, FollowReferencesAndReadBounds)
{
    // alias points to n, so lookups through event.at must follow two references. loop refers to
    // itself.
    const N::Defs defs = {
        {"n", N::integer(0, 4'102'444'800)},
        {"alias", N::ref("n")},
        {"event", N::object({{"at", N::ref("alias")}, {"type", N::constant(std::string("app"))}, {"code", N::string("^[a-z]$")}}, {})},
        {"loop", N::ref("loop")},
    };
    const auto event = N::ref("event");
    ASSERT_NE(event.property("at", defs), nullptr);
    // The range is read through both references, and the same integer bounds are also given as a
    // number range.
    EXPECT_EQ(event.property("at", defs)->intRange(defs), (N::IntRange{0, 4'102'444'800}));
    EXPECT_EQ(event.property("at", defs)->numberRange(defs), (N::NumberRange{0.0, 4'102'444'800.0}));
    EXPECT_EQ(event.property("code", defs)->pattern(defs), "^[a-z]$");
    EXPECT_EQ(event.typeConst(defs), "app");
    EXPECT_EQ(event.property("missing", defs), nullptr);
    EXPECT_EQ(N::ref("nothing").intRange(defs), std::nullopt);
    // A self-reference gives no range instead of looping forever, and validation reports it as a
    // missing definition.
    EXPECT_EQ(N::ref("loop").intRange(defs), std::nullopt);
    EXPECT_EQ(N::integer(0, 1).typeConst(defs), std::nullopt);
    EXPECT_EQ(problemOf(N::ref("alias"), 5, defs), "");
    EXPECT_EQ(problemOf(N::ref("loop"), 5, defs), "f: schema has no definition loop");
    // A chain ending at an unknown name reports the last name, not the first.
    EXPECT_EQ(problemOf(N::ref("dangling"), 5, {{"dangling", N::ref("gone")}}), "f: schema has no definition gone");
    // A number node has no integer range.
    EXPECT_EQ(N::number(0, 1).intRange(defs), std::nullopt);
}

TEST(SchemaRegexCache, CompilesAnchoredPatternsOnceAndSharesThem)
{
    const auto first = SchemaRegex::compiledLocking("^[0-9]{2}$");
    ASSERT_TRUE(first);
    // The same pattern returns the same compiled object, so it is compiled once and shared.
    EXPECT_EQ(SchemaRegex::compiledLocking("^[0-9]{2}$"), first);
    EXPECT_TRUE(first->matches("42"));
    // Matching covers the whole text, with no tolerance for a trailing line feed.
    EXPECT_FALSE(first->matches("42\n"));
    EXPECT_FALSE(first->matches("142"));
    // An unanchored pattern or one that fails to compile gives nothing.
    EXPECT_FALSE(SchemaRegex::compiledLocking("[0-9]{2}"));
    EXPECT_FALSE(SchemaRegex::compiledLocking("^(unclosed$"));

    // Many threads matching through one cached pattern agree.
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed on the counts.
    std::vector<int> matched(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                matched[t] += SchemaRegex::compiledLocking("^[a-z]+\\.[a-z]+$")->matches(i % 2 ? "com.example" : "com example");
        });
    for (auto& thread : threads)
        thread.join();
    for (int count : matched)
        EXPECT_EQ(count, 100);
}

TEST(SchemaReader, ReadsTheDocumentForm)
{
    // Top-level $schema, $id, title and description are accepted and ignored, as is description
    // inside a definition. The root name comes from the local $ref.
    const auto file = N::parseFile(R"({
        "$schema": "x", "$id": "y", "title": "t", "description": "d",
        "x-amb-rules": ["time-window", "sleep-wake"],
        "$ref": "#/$defs/doc",
        "$defs": {
            "doc": {"type": "object", "additionalProperties": false, "required": ["z", "a"],
                    "properties": {"a": {"$ref": "#/$defs/n"}, "z": {"enum": ["p", "q"]},
                                   "k": {"oneOf": [{"const": true}, {"const": 2.0}, {"const": "t"}]},
                                   "s": {"type": "string", "pattern": "^[a-z]$", "minLength": 1, "maxLength": 3.0},
                                   "l": {"type": "array", "items": {"type": "number", "minimum": 0, "maximum": 1.5}, "maxItems": 2}}},
            "n": {"type": "integer", "minimum": 0, "maximum": 9, "description": "ignored"}
        }})");
    EXPECT_EQ(file.root, "doc");
    EXPECT_EQ(file.rules, (std::vector<std::string>{"time-window", "sleep-wake"}));
    // const 2.0 is read as the integer 2 and maxLength 3.0 as 3, so whole floats pass where
    // integers are wanted. Required keys keep their listed order.
    const N::Defs expected = {
        {"doc", N::object({{"a", N::ref("n")},
                           {"z", N::oneOfStrings({"p", "q"})},
                           {"k", N::oneOf({N::constant(true), N::constant(std::int64_t{2}), N::constant(std::string("t"))})},
                           {"s", N::string("^[a-z]$", 1, 3)},
                           {"l", N::array(N::number(0.0, 1.5), std::nullopt, 2)}},
                          {"a", "z"})},
        {"n", N::integer(0, 9)},
    };
    EXPECT_EQ(file.defs, expected);
}

TEST(SchemaReader, RefusesWhatItCannotEnforce)
{
    // wrap places one node as definition d under a valid top level, so each case tests only that
    // node.
    const auto wrap = [](const std::string& node) { return R"({"$ref":"#/$defs/d","$defs":{"d":)" + node + "}}"; };
    struct Case {
        std::string document;
        const char* error;
    };
    // Error paths are JSON pointers into $defs, with the property name or the oneOf index added.
    // An escaped dollar does not count as an end anchor. Integer and number types need both
    // bounds.
    const std::vector<Case> cases = {
        {"[]", "not a JSON object"},
        {"{", "not a JSON object"},
        {R"({"$ref":"#/$defs/d","$defs":{},"extra":1})", "top level: unknown keyword extra"},
        {R"({"$defs":{}})", "top level: $ref/$defs missing"},
        {R"({"$ref":"other.json#/d","$defs":{}})", "top level: $ref/$defs missing"},
        {R"({"$ref":"#/$defs/d","$defs":[]})", "top level: $ref/$defs missing"},
        {wrap("5"), "#/$defs/d: not an object"},
        {wrap(R"({"$ref":"other.json"})"), "#/$defs/d: only local $defs references"},
        {wrap(R"({"const":null})"), "#/$defs/d: unsupported const"},
        {wrap(R"({"enum":[]})"), "#/$defs/d: enum must list strings"},
        {wrap(R"({"enum":["a",1]})"), "#/$defs/d: enum must list strings"},
        {wrap(R"({"oneOf":{}})"), "#/$defs/d: oneOf must be a list"},
        {wrap(R"({"oneOf":[{"type":"blob"}]})"), "#/$defs/d/oneOf/0: unsupported or missing type"},
        {wrap(R"({"minimum":1})"), "#/$defs/d: unsupported or missing type"},
        {wrap(R"({"type":"string","format":"email"})"), "#/$defs/d: keyword format not implemented for type string"},
        {wrap(R"({"type":"object","properties":{}})"), "#/$defs/d: objects must say additionalProperties: false"},
        {wrap(R"({"type":"object","additionalProperties":true})"), "#/$defs/d: objects must say additionalProperties: false"},
        {wrap(R"({"type":"object","additionalProperties":false,"required":["a"]})"), "#/$defs/d: required key without a property"},
        {wrap(R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string","pattern":"^a"}}})"),
         "#/$defs/d/a: pattern must be anchored with ^…$"},
        {wrap(R"({"type":"string","pattern":"^a\\$"})"), "#/$defs/d: pattern must be anchored with ^…$"},
        {wrap(R"({"type":"integer","minimum":1})"), "#/$defs/d: needs minimum and maximum"},
        {wrap(R"({"type":"number","minimum":1,"maximum":"2"})"), "#/$defs/d: needs minimum and maximum"},
        {wrap(R"({"type":"integer","minimum":1.5,"maximum":2})"), "#/$defs/d: minimum not an integer"},
        {wrap(R"({"type":"string","maxLength":true})"), "#/$defs/d: maxLength not an integer"},
        {wrap(R"({"type":"array"})"), "#/$defs/d: array without items"},
        {wrap(R"({"type":"array","items":{"type":"integer","minimum":0,"maximum":1},"minItems":"1"})"),
         "#/$defs/d: minItems not an integer"},
    };
    for (const auto& c : cases) {
        try {
            N::parseFile(c.document);
            ADD_FAILURE() << "accepted " << c.document;
        } catch (const N::ParseError& error) {
            // ParseError's text gives the path and the reason, and the whole of it must equal the
            // expected text.
            EXPECT_EQ(error.text(), c.error) << c.document;
        }
    }
}

} // namespace
} // namespace amb
