/*
 * Looks up nodes of the built-in schema's definitions by a path of property names, and reads their
 * patterns, ranges or string choices. Each named accessor keeps its result in a function-local
 * static, so the lookup and compilation run once, on the first call. A missing node yields a null
 * expression, and `matches` treats that as matching nothing.
 */
#include "AmbCore/Diagnostics/DiagnosticsPattern.h"

#include "AmbCore/Diagnostics/DiagnosticsSchemaFile.h"

namespace amb::DiagnosticsPattern {

const SchemaNode::Defs& defs() { return DiagnosticsSchemaFile::defs(); }

// The path starts at the named definition and steps through each property with `property`, passing
// the definitions along. The first missing step returns null.
const SchemaNode* node(const std::string& definition, const std::vector<std::string>& properties)
{
    const auto found = defs().find(definition);
    if (found == defs().end())
        return nullptr;
    const SchemaNode* at = &found->second;
    for (const auto& name : properties) {
        at = at->property(name, defs());
        if (!at)
            return nullptr;
    }
    return at;
}

Expression rx(const std::string& definition, const std::vector<std::string>& properties)
{
    const SchemaNode* at = node(definition, properties);
    const auto pattern = at ? at->pattern(defs()) : std::nullopt;
    // Null when the node is missing or has no pattern.
    return pattern ? SchemaRegex::compiledLocking(*pattern) : nullptr;
}

SchemaNode::IntRange range(const std::string& definition, const std::vector<std::string>& properties)
{
    const SchemaNode* at = node(definition, properties);
    const auto bounds = at ? at->intRange(defs()) : std::nullopt;
    // A missing node or range gives {0, 0}.
    return bounds.value_or(SchemaNode::IntRange{0, 0});
}

SchemaNode::NumberRange numberRange(const std::string& definition, const std::vector<std::string>& properties)
{
    const SchemaNode* at = node(definition, properties);
    const auto bounds = at ? at->numberRange(defs()) : std::nullopt;
    return bounds.value_or(SchemaNode::NumberRange{0.0, 0.0});
}

const SchemaNode* bundleIDNode()
{
    // Looked up once; later calls return the same pointer.
    static const SchemaNode* const found = node("appEvent", {"bundleId"});
    return found;
}

const Expression& version()
{
    static const Expression expression = rx("appEvent", {"version"});
    return expression;
}

const Expression& crashType()
{
    static const Expression expression = rx("appEvent", {"crash", "type"});
    return expression;
}

const Expression& signal()
{
    static const Expression expression = rx("appEvent", {"crash", "signal"});
    return expression;
}

const Expression& hash()
{
    static const Expression expression = rx("appEvent", {"crash", "hash"});
    return expression;
}

const Expression& model()
{
    static const Expression expression = rx("sessionEvent", {"mac", "model"});
    return expression;
}

const Expression& chip()
{
    static const Expression expression = rx("sessionEvent", {"mac", "chip"});
    return expression;
}

const Expression& os()
{
    static const Expression expression = rx("os", {"os"});
    return expression;
}

const Expression& osBuild()
{
    static const Expression expression = rx("os", {"build"});
    return expression;
}

const Expression& code()
{
    static const Expression expression = rx("code", {});
    return expression;
}

const std::set<std::string>& arch()
{
    // Filled from the node's list of allowed strings; empty when the node is missing or is not
    // such a list.
    static const std::set<std::string> texts = [] {
        const SchemaNode* at = node("appEvent", {"arch"});
        const auto* strings = at ? std::get_if<SchemaNode::OneOfStrings>(&at->value()) : nullptr;
        return strings ? std::set<std::string>(strings->values.begin(), strings->values.end()) : std::set<std::string>();
    }();
    return texts;
}

// A null expression gives false without calling `matches` on it.
bool matches(const Expression& expression, std::string_view text) { return expression && expression->matches(text); }

} // namespace amb::DiagnosticsPattern
