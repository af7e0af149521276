#pragma once

#include "AmbCore/Diagnostics/SchemaNode.h"
#include "AmbCore/Diagnostics/SchemaRegex.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// The patterns and ranges of the built-in schema, read out of it once so they are written nowhere else.
// A path is a definition name followed by property names.
namespace amb::DiagnosticsPattern {

using Expression = std::shared_ptr<const SchemaRegex::Expression>;

const SchemaNode::Defs& defs();

const SchemaNode* node(const std::string& definition, const std::vector<std::string>& properties);
// The compiled pattern of the string node at the path; nothing when any part is missing.
Expression rx(const std::string& definition, const std::vector<std::string>& properties);
// The range of the integer or number node at the path; the zero range when there is none.
SchemaNode::IntRange range(const std::string& definition, const std::vector<std::string>& properties);
SchemaNode::NumberRange numberRange(const std::string& definition, const std::vector<std::string>& properties);

const SchemaNode* bundleIDNode();
const Expression& version();
const Expression& crashType();
const Expression& signal();
const Expression& hash();
const Expression& model();
const Expression& chip();
const Expression& os();
const Expression& osBuild();
const Expression& code();
const std::set<std::string>& arch();

// Whether an expression matches the whole text; a missing expression matches nothing.
bool matches(const Expression& expression, std::string_view text);

} // namespace amb::DiagnosticsPattern
