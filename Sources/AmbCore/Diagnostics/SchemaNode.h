#pragma once

#include "AmbCore/Diagnostics/SchemaProblem.h"
#include "AmbCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace amb {

// One node of the strict schema subset that diagnostics documents must satisfy.
class SchemaNode {
public:
    using Defs = std::map<std::string, SchemaNode, std::less<>>;
    using Child = std::shared_ptr<const SchemaNode>;

    struct Ref {
        std::string name;
        bool operator==(const Ref&) const = default;
    };
    struct ConstBool {
        bool value;
        bool operator==(const ConstBool&) const = default;
    };
    struct ConstInt {
        std::int64_t value;
        bool operator==(const ConstInt&) const = default;
    };
    struct ConstString {
        std::string value;
        bool operator==(const ConstString&) const = default;
    };
    struct OneOfStrings {
        std::vector<std::string> values;
        bool operator==(const OneOfStrings&) const = default;
    };
    struct OneOf {
        std::vector<Child> alternatives;
        bool operator==(const OneOf& other) const;
    };
    struct Object {
        std::map<std::string, Child> properties;
        // Sorted ascending: the order in which a missing key is looked for.
        std::vector<std::string> required;
        bool operator==(const Object& other) const;
    };
    struct String {
        std::optional<std::string> pattern;
        std::optional<std::int64_t> minLength;
        std::optional<std::int64_t> maxLength;
        bool operator==(const String&) const = default;
    };
    struct Integer {
        std::int64_t minimum;
        std::int64_t maximum;
        bool operator==(const Integer&) const = default;
    };
    struct Number {
        double minimum;
        double maximum;
        bool operator==(const Number&) const = default;
    };
    struct Array {
        Child items;
        std::optional<std::int64_t> minItems;
        std::optional<std::int64_t> maxItems;
        bool operator==(const Array& other) const;
    };
    using Case = std::variant<Ref, ConstBool, ConstInt, ConstString, OneOfStrings, OneOf, Object, String, Integer, Number, Array>;

    // The error of the schema reader.
    class ParseError : public Error {
    public:
        explicit ParseError(std::string text) : text_(std::move(text)) {}
        const std::string& text() const { return text_; }
        std::string description() const override { return text_; }

    private:
        std::string text_;
    };

    struct IntRange {
        std::int64_t lower;
        std::int64_t upper;
        bool operator==(const IntRange&) const = default;
    };
    struct NumberRange {
        double lower;
        double upper;
        bool operator==(const NumberRange&) const = default;
    };

    template <class T>
        requires std::is_constructible_v<Case, T&&> && (!std::is_same_v<std::decay_t<T>, SchemaNode>)
    SchemaNode(T&& value) : value_(std::forward<T>(value))
    {
    }

    // Builders for schemas written in code.
    static SchemaNode ref(std::string name) { return Ref{std::move(name)}; }
    static SchemaNode constant(bool value) { return ConstBool{value}; }
    static SchemaNode constant(std::int64_t value) { return ConstInt{value}; }
    static SchemaNode constant(std::string value) { return ConstString{std::move(value)}; }
    static SchemaNode oneOfStrings(std::vector<std::string> values) { return OneOfStrings{std::move(values)}; }
    static SchemaNode oneOf(std::vector<SchemaNode> alternatives);
    // `required` is stored sorted.
    static SchemaNode object(std::map<std::string, SchemaNode> properties, std::vector<std::string> required);
    static SchemaNode string(std::optional<std::string> pattern, std::optional<std::int64_t> minLength = std::nullopt,
                             std::optional<std::int64_t> maxLength = std::nullopt)
    {
        return String{std::move(pattern), minLength, maxLength};
    }
    static SchemaNode integer(std::int64_t minimum, std::int64_t maximum) { return Integer{minimum, maximum}; }
    static SchemaNode number(double minimum, double maximum) { return Number{minimum, maximum}; }
    static SchemaNode array(SchemaNode items, std::optional<std::int64_t> minItems = std::nullopt,
                            std::optional<std::int64_t> maxItems = std::nullopt);

    const Case& value() const { return value_; }

    // Accepts the value (a null pointer: the key is absent) or throws the first DiagnosticsValidator::Problem.
    void validate(const nlohmann::json* value, const Defs& defs, const std::string& field) const;

    // Look-ups; each follows references through `defs` first and gives nothing for a missing definition.
    const SchemaNode* property(std::string_view name, const Defs& defs) const;
    std::optional<std::string> pattern(const Defs& defs) const;
    std::optional<IntRange> intRange(const Defs& defs) const;
    std::optional<NumberRange> numberRange(const Defs& defs) const;
    // The constant text of the property "type" of an object node: the kind a oneOf alternative stands for.
    std::optional<std::string> typeConst(const Defs& defs) const;

    // Reads one node of a schema document; `at` names its location in error texts. Throws ParseError.
    static SchemaNode fromJson(const nlohmann::json& json, const std::string& at);

    struct File;
    // Reads a whole schema document. Throws ParseError.
    static File parseFile(std::string_view data);

    bool operator==(const SchemaNode&) const = default;

private:
    // This node with references followed, or nullptr for a missing definition (or a cycle).
    const SchemaNode* resolved(const Defs& defs) const;

    Case value_;
};

// A whole schema document: the root definition's name, the definitions and the names of its extra rules.
struct SchemaNode::File {
    std::string root;
    Defs defs;
    std::vector<std::string> rules;
};

} // namespace amb
