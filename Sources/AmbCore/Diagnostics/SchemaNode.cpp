/*
 * Validates JSON values against a tree of SchemaNode cases and answers look-ups on that tree.
 * Nodes hold their children through shared pointers to const nodes. Ref nodes name entries of a
 * Defs map that every call receives, and both resolved and the Ref branch of validate cap their
 * hops at the map's size, so a cycle of references ends. validate walks the value and the schema
 * together, builds a field path such as events[2].type for each child, and throws the first
 * Problem it meets.
 */
#include "AmbCore/Diagnostics/SchemaNode.h"

#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Diagnostics/SchemaRegex.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace amb {
namespace {

using DiagnosticsValidator::Problem;

// Children compare by the nodes they point to, not by address. Two null children are equal; a null
// child and a non-null child are not.
bool sameNode(const SchemaNode::Child& a, const SchemaNode::Child& b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

std::string childPath(const std::string& field, std::string_view key)
{
    // Top-level keys get no leading dot: ("", "app") gives "app", and ("app", "name") gives
    // "app.name".
    return field.empty() ? std::string(key) : field + "." + std::string(key);
}

// The shortest text that reads back as the same double; whole numbers keep a ".0".
std::string numberText(double value)
{
    // fmt's default form is the shortest text that reads back as the same value. 3 prints as "3"
    // and becomes "3.0", 0.5 stays "0.5", and "1e+20" contains 'e' and '+', so it gets no suffix.
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

// The text under an object's key "type", when there is one.
std::optional<std::string> typeText(const nlohmann::json* value)
{
    // An absent key (null pointer), a non-object, or a "type" that is not a string all give
    // nothing.
    if (!value || !value->is_object())
        return std::nullopt;
    const auto found = value->find("type");
    if (found == value->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

namespace DiagnosticsValidator {

std::optional<bool> boolValue(const nlohmann::json* value)
{
    // Absent and non-boolean values give nothing, which never equals a ConstBool value.
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

bool isBool(const nlohmann::json* value) { return value && value->is_boolean(); }

// Accepts integers and whole floats strictly between -9e15 and 9e15. 3.0 gives 3, while 3.5, NaN
// and 9e15 itself give nothing.
std::optional<std::int64_t> intValue(const nlohmann::json* value)
{
    constexpr double limit = 9e15;
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case nlohmann::json::value_t::number_integer: {
        const auto v = value->get<std::int64_t>();
        if (v <= -static_cast<std::int64_t>(limit) || v >= static_cast<std::int64_t>(limit))
            return std::nullopt;
        return v;
    }
    case nlohmann::json::value_t::number_unsigned: {
        const auto v = value->get<std::uint64_t>();
        // Unsigned values need only the upper bound. Rejecting them before the cast keeps the cast
        // from turning a large value negative.
        if (v >= static_cast<std::uint64_t>(limit))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    case nlohmann::json::value_t::number_float: {
        const double v = value->get<double>();
        // std::isfinite rejects infinities and NaN, and round(v) != v rejects fractions. Because
        // of the bound, the cast to int64 cannot overflow.
        if (!std::isfinite(v) || std::round(v) != v || std::fabs(v) >= limit)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    default: return std::nullopt;
    }
}

} // namespace DiagnosticsValidator

bool SchemaNode::OneOf::operator==(const OneOf& other) const
{
    // Equal only when both lists have the same length and the same nodes in the same order.
    return std::equal(alternatives.begin(), alternatives.end(), other.alternatives.begin(), other.alternatives.end(),
                      sameNode);
}

bool SchemaNode::Object::operator==(const Object& other) const
{
    // required is sorted by object(), so the same keys given in any order compare equal there.
    // properties is a map, so it is compared in key order.
    return required == other.required &&
           std::equal(properties.begin(), properties.end(), other.properties.begin(), other.properties.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && sameNode(a.second, b.second); });
}

bool SchemaNode::Array::operator==(const Array& other) const
{
    return minItems == other.minItems && maxItems == other.maxItems && sameNode(items, other.items);
}

SchemaNode SchemaNode::oneOf(std::vector<SchemaNode> alternatives)
{
    OneOf node;
    // Each alternative is moved into a node of its own, shared by any copies of this node.
    for (auto& alternative : alternatives)
        node.alternatives.push_back(std::make_shared<const SchemaNode>(std::move(alternative)));
    return node;
}

SchemaNode SchemaNode::object(std::map<std::string, SchemaNode> properties, std::vector<std::string> required)
{
    Object node;
    for (auto& [name, property] : properties)
        node.properties.emplace(name, std::make_shared<const SchemaNode>(std::move(property)));
    // Sorting fixes the order in which validate reports a missing required key. With required
    // {"b", "a"} and both keys absent, the problem names "a".
    std::sort(required.begin(), required.end());
    node.required = std::move(required);
    return node;
}

SchemaNode SchemaNode::array(SchemaNode items, std::optional<std::int64_t> minItems, std::optional<std::int64_t> maxItems)
{
    return Array{std::make_shared<const SchemaNode>(std::move(items)), minItems, maxItems};
}

// Follows Ref names one at a time and returns a non-Ref node at once. With defs {A: ref B, B: ref
// A}, starting from ref A the loop makes three look-ups without reaching a non-Ref node and
// returns nullptr.
const SchemaNode* SchemaNode::resolved(const Defs& defs) const
{
    const SchemaNode* node = this;
    // A chain longer than the map has entries must come back to a name: a cycle resolves to nothing.
    for (std::size_t hops = 0; hops <= defs.size(); ++hops) {
        const auto* ref = std::get_if<Ref>(&node->value_);
        if (!ref)
            return node;
        const auto found = defs.find(ref->name);
        if (found == defs.end())
            return nullptr;
        node = &found->second;
    }
    return nullptr;
}

const SchemaNode* SchemaNode::property(std::string_view name, const Defs& defs) const
{
    // Only object nodes, reached directly or through references, have properties. Anything else,
    // or an unknown name, gives nullptr.
    const SchemaNode* node = resolved(defs);
    const auto* object = node ? std::get_if<Object>(&node->value_) : nullptr;
    if (!object)
        return nullptr;
    const auto found = object->properties.find(std::string(name));
    return found == object->properties.end() ? nullptr : found->second.get();
}

std::optional<std::string> SchemaNode::pattern(const Defs& defs) const
{
    // Non-string nodes and strings without a pattern both give nothing.
    const SchemaNode* node = resolved(defs);
    const auto* string = node ? std::get_if<String>(&node->value_) : nullptr;
    return string ? string->pattern : std::nullopt;
}

std::optional<SchemaNode::IntRange> SchemaNode::intRange(const Defs& defs) const
{
    const SchemaNode* node = resolved(defs);
    const auto* integer = node ? std::get_if<Integer>(&node->value_) : nullptr;
    if (!integer)
        return std::nullopt;
    return IntRange{integer->minimum, integer->maximum};
}

// Integer bounds widen to doubles, so callers get a range for either kind of number. intRange
// answers only for Integer nodes.
std::optional<SchemaNode::NumberRange> SchemaNode::numberRange(const Defs& defs) const
{
    const SchemaNode* node = resolved(defs);
    if (!node)
        return std::nullopt;
    if (const auto* number = std::get_if<Number>(&node->value_))
        return NumberRange{number->minimum, number->maximum};
    if (const auto* integer = std::get_if<Integer>(&node->value_))
        return NumberRange{static_cast<double>(integer->minimum), static_cast<double>(integer->maximum)};
    return std::nullopt;
}

std::optional<std::string> SchemaNode::typeConst(const Defs& defs) const
{
    // The "type" property itself must be a ConstString node; that property node is not followed
    // through defs.
    const SchemaNode* type = property("type", defs);
    const auto* constant = type ? std::get_if<ConstString>(&type->value_) : nullptr;
    return constant ? std::optional<std::string>(constant->value) : std::nullopt;
}

void SchemaNode::validate(const nlohmann::json* v, const Defs& defs, const std::string& f) const
{
    // fail always throws a Problem tagged with this node's field path. Every failing branch leaves
    // through it, so the lines after a fail can assume the check passed.
    const auto fail = [&](std::string reason) { throw Problem(f, std::move(reason)); };
    std::visit(
        [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, Ref>) {
                // References are followed here rather than by recursion, so a cycle of them ends.
                const Ref* ref = &node;
                // Follows at most defs.size() + 1 names. A non-Ref definition validates the value.
                // A missing name breaks out, and a cycle runs out of hops; both reach the fail
                // below, which names the last reference looked up.
                for (std::size_t hops = 0; hops <= defs.size(); ++hops) {
                    const auto found = defs.find(ref->name);
                    if (found == defs.end())
                        break;
                    ref = std::get_if<Ref>(&found->second.value_);
                    if (!ref)
                        return found->second.validate(v, defs, f);
                }
                fail("schema has no definition " + ref->name);
            } else if constexpr (std::is_same_v<T, ConstBool>) {
                if (DiagnosticsValidator::boolValue(v) != node.value)
                    fail(std::string("must be ") + (node.value ? "true" : "false"));
            } else if constexpr (std::is_same_v<T, ConstInt>) {
                // intValue accepts whole floats, so 5.0 satisfies a constant 5.
                if (DiagnosticsValidator::intValue(v) != node.value)
                    fail("must be " + std::to_string(node.value));
            } else if constexpr (std::is_same_v<T, ConstString>) {
                if (!v || !v->is_string() || v->get_ref<const std::string&>() != node.value)
                    fail("must be " + node.value);
            } else if constexpr (std::is_same_v<T, OneOfStrings>) {
                // Values are compared exactly, so a difference in case is an unknown value.
                if (!v || !v->is_string() ||
                    std::find(node.values.begin(), node.values.end(), v->get_ref<const std::string&>()) == node.values.end())
                    fail("unknown value");
            } else if constexpr (std::is_same_v<T, OneOf>) {
                // The value's own "type" text, used below to choose which failure to report.
                const auto kind = typeText(v);
                int accepted = 0;
                std::optional<Problem> remembered;
                // Every alternative is tried, even after one accepts, so a second acceptance is
                // caught. Of the failures, the first from an alternative whose type constant
                // equals the value's type is kept. A value with type "crash" that fails both a
                // "launch" and a "crash" alternative reports the crash alternative's problem, not
                // "must be launch". A value with no string type matches the first alternative that
                // has no type constant.
                for (const auto& alternative : node.alternatives) {
                    try {
                        alternative->validate(v, defs, f);
                        ++accepted;
                    } catch (const Problem& problem) {
                        if (remembered)
                            continue;
                        if (alternative->typeConst(defs) == kind)
                            remembered = problem;
                    }
                }
                if (accepted == 1)
                    return;
                if (accepted > 1)
                    fail("matches more than one kind of event");
                if (remembered)
                    throw *remembered;
                // No alternative fits and none shares the value's type, so the type itself is
                // reported as unknown at the type field's path.
                throw Problem(f + ".type", "unknown");
            } else if constexpr (std::is_same_v<T, Object>) {
                if (!v)
                    fail("missing");
                if (!v->is_object())
                    fail("not an object");
                // Extra keys are checked first, then missing required keys in sorted order, then
                // each present property in key order. A value with both an extra key and a missing
                // key therefore reports the extra one.
                for (const auto& [key, _] : v->items())
                    if (!node.properties.contains(key))
                        throw Problem(childPath(f, key), "not allowed");
                for (const auto& key : node.required)
                    if (!v->contains(key))
                        throw Problem(childPath(f, key), "missing");
                for (const auto& [name, property] : node.properties)
                    if (const auto found = v->find(name); found != v->end())
                        property->validate(&*found, defs, childPath(f, name));
            } else if constexpr (std::is_same_v<T, String>) {
                if (!v || !v->is_string())
                    fail("not a string");
                const auto& text = v->get_ref<const std::string&>();
                // Lengths count Unicode scalars, not bytes, matching ProblemReport::length.
                const auto count = static_cast<std::int64_t>(DiagnosticsText::scalarCount(text));
                if (node.minLength && count < *node.minLength)
                    fail("shorter than " + std::to_string(*node.minLength));
                if (node.maxLength && count > *node.maxLength)
                    fail("longer than " + std::to_string(*node.maxLength));
                if (node.pattern) {
                    // A pattern that does not compile gives no expression, and every string then
                    // fails.
                    const auto expression = SchemaRegex::compiledLocking(*node.pattern);
                    if (!expression || !expression->matches(text))
                        fail("outside its pattern");
                }
            } else if constexpr (std::is_same_v<T, Integer>) {
                const auto x = DiagnosticsValidator::intValue(v);
                // Both bounds are inclusive, and whole floats pass through intValue, so 2.0 fits
                // 0…5.
                if (!x || *x < node.minimum || *x > node.maximum)
                    fail(fmt::format("not an integer in {}…{}", node.minimum, node.maximum));
            } else if constexpr (std::is_same_v<T, Number>) {
                // Integers also pass, because is_number covers them. Bounds are inclusive, and the
                // message prints them through numberText, for example "not a number in 0.0…1.0".
                const bool ok = v && v->is_number() && std::isfinite(v->get<double>()) &&
                                node.minimum <= v->get<double>() && v->get<double>() <= node.maximum;
                if (!ok)
                    fail("not a number in " + numberText(node.minimum) + "…" + numberText(node.maximum));
            } else if constexpr (std::is_same_v<T, Array>) {
                if (!v || !v->is_array())
                    fail("not a list");
                // Item bounds are inclusive. Each item is checked under a path such as events[3],
                // and the first failing item ends the walk.
                const auto count = static_cast<std::int64_t>(v->size());
                if (node.minItems && count < *node.minItems)
                    fail(fmt::format("fewer than {} items", *node.minItems));
                if (node.maxItems && count > *node.maxItems)
                    fail(fmt::format("more than {} items", *node.maxItems));
                for (std::size_t i = 0; i < v->size(); ++i)
                    node.items->validate(&(*v)[i], defs, fmt::format("{}[{}]", f, i));
            }
        },
        value_);
}

} // namespace amb
