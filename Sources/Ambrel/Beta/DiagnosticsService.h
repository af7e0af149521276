#pragma once

#include "Ambrel/Beta/DiagnosticsServiceError.h"

#include <optional>
#include <string>

namespace amb {

// The three requests the beta model makes to the maker's server. Each call blocks until the answer is in and
// is made from a worker thread; an implementation is safe to call from several threads at once. Failures throw
// DiagnosticsServiceError (or DiagnosticsEncodingError); the service keeps nothing the caller sees.
class DiagnosticsService {
public:
    virtual ~DiagnosticsService() = default;

    // One diagnostics batch, its compact JSON byte for byte.
    virtual void postBatch(const std::string& body) = 0;
    // One problem report's JSON; the server's reference for it, if it gave one.
    virtual std::optional<std::string> postReport(const std::string& body) = 0;
    // Asks the server to delete what it holds from this installation.
    virtual void postDeletion() = 0;
};

} // namespace amb
