#pragma once

#include "AmbCore/Diagnostics/SchemaNode.h"

namespace amb::DiagnosticsSchemaFile {

// The definitions every diagnostics document must satisfy: "diagnosticsBatch" for batches, "report" for
// problem reports, the items of "events" for one event. Built once, never changed.
const SchemaNode::Defs& defs();

} // namespace amb::DiagnosticsSchemaFile
