// The reader of the JSON form of a schema document.
#include "AmbCore/Diagnostics/SchemaNode.h"

#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Json/JsonText.h"

#include <algorithm>
#include <array>
#include <set>

namespace amb {
namespace {

using ParseError = SchemaNode::ParseError;
// Prefix of the only `$ref` form that is accepted. `parseFile` also puts it in front of each def
// name to build error locations, so a failure inside a def reads "#/$defs/<name>: …".
constexpr std::string_view defsPrefix = "#/$defs/";

// Every failure of the reader throws a `ParseError` whose text is "<location>: <reason>". The
// function never returns.
[[noreturn]] void fail(const std::string& at, const std::string& text) { throw ParseError(at + ": " + text); }

// Gives the def name of a "#/$defs/<name>" string, e.g. "#/$defs/Step" gives "Step". Any other
// string, or any value that is not a string, gives nothing. "#/$defs/" alone gives an empty name.
std::optional<std::string> localReference(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with(defsPrefix))
        return std::nullopt;
    return text.substr(defsPrefix.size());
}

// An optional whole number: absent gives nothing; a present value must be a number (not a boolean) that is whole.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& node, const std::string& key, const std::string& at)
{
    const auto found = node.find(key);
    if (found == node.end())
        return std::nullopt;
    const auto value = DiagnosticsValidator::intValue(&*found);
    if (!value)
        fail(at, key + " not an integer");
    return value;
}

// Unlike `wholeNumber`, a value that is present but not a number reads as absent rather than
// failing, so callers report it as missing. nlohmann::json does not count booleans as numbers, so
// `true` is absent here too.
std::optional<double> numberOf(const nlohmann::json& node, const std::string& key)
{
    const auto found = node.find(key);
    if (found == node.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// An absent key or a non-array gives an empty list. An array with any non-string element also
// gives an empty list, dropping the strings already read, so `"required": ["a", 1]` acts as no
// required keys at all.
std::vector<std::string> textList(const nlohmann::json& node, const std::string& key)
{
    std::vector<std::string> texts;
    const auto found = node.find(key);
    if (found == node.end() || !found->is_array())
        return texts;
    for (const auto& element : *found) {
        if (!element.is_string())
            return {};
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// For each supported type, the keywords besides "type" that `typedNode` accepts; any other key
// fails. The map's own keys are the full set of supported type names.
const std::map<std::string, std::set<std::string>, std::less<>>& keywordsByType()
{
    static const std::map<std::string, std::set<std::string>, std::less<>> keywords = {
        {"object", {"additionalProperties", "required", "properties"}},
        {"string", {"pattern", "minLength", "maxLength"}},
        {"integer", {"minimum", "maximum"}},
        {"number", {"minimum", "maximum"}},
        {"array", {"items", "minItems", "maxItems"}},
    };
    return keywords;
}

// `keys` holds the keys of `json` without "description". Checks run in this order: the type must
// be known, every key must be allowed for it, then the rules of that type apply.
SchemaNode typedNode(const nlohmann::json& json, const std::string& at, const std::set<std::string>& keys)
{
    const auto typeEntry = json.find("type");
    const auto& keywords = keywordsByType();
    if (typeEntry == json.end() || !typeEntry->is_string() || !keywords.contains(typeEntry->get<std::string>()))
        fail(at, "unsupported or missing type");
    const std::string type = typeEntry->get<std::string>();
    const auto& allowed = keywords.find(type)->second;
    for (const auto& key : keys)
        if (key != "type" && !allowed.contains(key))
            fail(at, "keyword " + key + " not implemented for type " + type);

    if (type == "object") {
        const auto additional = json.find("additionalProperties");
        // `additionalProperties` must be literally `false`. Absent, `true` or a non-boolean all
        // fail, so every object schema is closed.
        if (additional == json.end() || !additional->is_boolean() || additional->get<bool>())
            fail(at, "objects must say additionalProperties: false");
        SchemaNode::Object node;
        node.required = textList(json, "required");
        // Required names are sorted so the node does not depend on the order in which the document
        // lists them. Duplicates are kept.
        std::sort(node.required.begin(), node.required.end());
        const auto properties = json.find("properties");
        const bool hasProperties = properties != json.end() && properties->is_object();
        // Each required name must be declared under `properties`, e.g. required ["id"] with
        // properties {} fails. A `properties` value that is not an object counts as none.
        for (const auto& key : node.required)
            if (!hasProperties || !properties->contains(key))
                fail(at, "required key without a property");
        if (hasProperties)
            for (const auto& [name, property] : properties->items())
                node.properties.emplace(name, std::make_shared<const SchemaNode>(SchemaNode::fromJson(property, at + "/" + name)));
        return node;
    }
    if (type == "string") {
        SchemaNode::String node;
        // A `pattern` that is not a string is ignored, and the node then has no pattern.
        if (const auto pattern = json.find("pattern"); pattern != json.end() && pattern->is_string()) {
            const auto& text = pattern->get_ref<const std::string&>();
            // The pattern must start with "^" and end with a "$" that is not escaped: "^a\\$" ends
            // with a literal dollar and fails. This is the same anchoring `SchemaRegex::compiled`
            // requires.
            if (!text.starts_with("^") || !text.ends_with("$") || text.ends_with("\\$"))
                fail(at, "pattern must be anchored with ^…$");
            node.pattern = text;
        }
        // Either length bound may be absent. Present bounds must be whole, but they are not
        // compared with each other here.
        node.minLength = wholeNumber(json, "minLength", at);
        node.maxLength = wholeNumber(json, "maxLength", at);
        return node;
    }
    if (type == "integer") {
        const auto minimum = wholeNumber(json, "minimum", at);
        const auto maximum = wholeNumber(json, "maximum", at);
        // An integer schema needs both bounds, and both must be whole numbers.
        if (!minimum || !maximum)
            fail(at, "needs minimum and maximum");
        return SchemaNode::Integer{*minimum, *maximum};
    }
    if (type == "number") {
        // Bounds of a number schema may be fractional, e.g. 0.5; a non-number bound counts as
        // missing.
        const auto minimum = numberOf(json, "minimum");
        const auto maximum = numberOf(json, "maximum");
        if (!minimum || !maximum)
            fail(at, "needs minimum and maximum");
        return SchemaNode::Number{*minimum, *maximum};
    }
    // Only "array" reaches this point: `keywordsByType` lists five types and the other four have
    // returned above.
    const auto items = json.find("items");
    if (items == json.end())
        fail(at, "array without items");
    // `items` is parsed before `minItems`/`maxItems`, so an error inside it is reported first.
    SchemaNode::Array node{std::make_shared<const SchemaNode>(SchemaNode::fromJson(*items, at + "/items")), {}, {}};
    node.minItems = wholeNumber(json, "minItems", at);
    node.maxItems = wholeNumber(json, "maxItems", at);
    return node;
}

} // namespace

// Dispatch on the key set without "description": exactly {"$ref"}, {"const"}, {"enum"} or
// {"oneOf"} picks that form. Anything else goes to `typedNode`, so "$ref" next to "type" fails
// there as a keyword not implemented for the type.
SchemaNode SchemaNode::fromJson(const nlohmann::json& json, const std::string& at)
{
    if (!json.is_object())
        fail(at, "not an object");
    std::set<std::string> keys;
    for (const auto& [key, _] : json.items())
        if (key != "description")
            keys.insert(key);

    if (keys == std::set<std::string>{"$ref"}) {
        auto name = localReference(json["$ref"]);
        if (!name)
            fail(at, "only local $defs references");
        return Ref{std::move(*name)};
    }
    if (keys == std::set<std::string>{"const"}) {
        const auto& value = json["const"];
        // Booleans are checked first. `intValue` turns 3.0 into ConstInt 3, while 2.5, null and
        // arrays fall through to the failure.
        if (value.is_boolean())
            return ConstBool{value.get<bool>()};
        if (const auto integer = DiagnosticsValidator::intValue(&value))
            return ConstInt{*integer};
        if (value.is_string())
            return ConstString{value.get<std::string>()};
        fail(at, "unsupported const");
    }
    if (keys == std::set<std::string>{"enum"}) {
        const auto& value = json["enum"];
        std::vector<std::string> texts;
        // Any non-string element empties the list, so ["a", 1] fails the same way as [] does.
        if (value.is_array())
            for (const auto& element : value) {
                if (!element.is_string()) {
                    texts.clear();
                    break;
                }
                texts.push_back(element.get<std::string>());
            }
        if (texts.empty())
            fail(at, "enum must list strings");
        return OneOfStrings{std::move(texts)};
    }
    if (keys == std::set<std::string>{"oneOf"}) {
        const auto& value = json["oneOf"];
        if (!value.is_array())
            fail(at, "oneOf must be a list");
        OneOf node;
        // Alternatives get locations such as "<at>/oneOf/0". An empty list is accepted and gives a
        // node with no alternatives.
        for (std::size_t i = 0; i < value.size(); ++i)
            node.alternatives.push_back(
                std::make_shared<const SchemaNode>(fromJson(value[i], at + "/oneOf/" + std::to_string(i))));
        return node;
    }
    return typedNode(json, at, keys);
}

// Both text that does not parse and a top-level value that is not an object give the same "not a
// JSON object" error.
SchemaNode::File SchemaNode::parseFile(std::string_view data)
{
    nlohmann::json document;
    try {
        document = JsonText::parse(data);
    } catch (const JsonError&) {
        throw ParseError("not a JSON object");
    }
    if (!document.is_object())
        throw ParseError("not a JSON object");
    // Any top-level key outside this set fails. "$schema", "$id", "title" and "description" are
    // allowed but never read.
    static const std::set<std::string> topLevel = {"$schema", "$id", "title", "description", "x-amb-rules", "$ref", "$defs"};
    for (const auto& [key, _] : document.items())
        if (!topLevel.contains(key))
            throw ParseError("top level: unknown keyword " + key);
    const auto ref = document.find("$ref");
    const auto defs = document.find("$defs");
    std::optional<std::string> root;
    if (ref != document.end())
        root = localReference(*ref);
    // The root must be a local reference and `$defs` must be an object. Whether the root name
    // appears among the defs is not checked here.
    if (!root || defs == document.end() || !defs->is_object())
        throw ParseError("top level: $ref/$defs missing");

    File file;
    file.root = *root;
    // Every def is parsed eagerly, and the first failure aborts the whole file. References inside
    // defs are kept as names and are not resolved here.
    for (const auto& [name, node] : defs->items())
        file.defs.emplace(name, fromJson(node, std::string(defsPrefix) + name));
    // `x-amb-rules` is optional; if it is absent, not a list, or holds a non-string, `rules` is
    // empty.
    file.rules = textList(document, "x-amb-rules");
    return file;
}

} // namespace amb
