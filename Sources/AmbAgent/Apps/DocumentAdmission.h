#pragma once

#include <optional>
#include <string>
#include <vector>

namespace amb::DocumentAdmission {

// The path to hand an app for the document `path`, or nothing when the app may not see it: it must be
// absolute and, with its links resolved, lie strictly below one of `roots`, with no hidden component below
// that root and inside no folder of `excluded` (an exclusion that is the root or lies above it does not
// count). Paths are compared as texts, case-sensitively; the answer is the resolved path.
std::optional<std::string> allowedDocument(const std::string& path, const std::vector<std::string>& roots,
                                           const std::vector<std::string>& excluded);

} // namespace amb::DocumentAdmission
