/*
 * Factories for the three kinds of request failure; each builds a readable text and keeps the
 * parts separate for callers that branch on status and code.
 */
#include "Ambrel/Beta/DiagnosticsServiceError.h"

namespace amb {

DiagnosticsServiceError DiagnosticsServiceError::server(int status, std::string code, std::string message,
                                                        std::optional<int> retryAfter,
                                                        std::optional<std::int64_t> serverTime)
{
    // The code appears only when present: status 404 with code "gone" reads "The server answered
    // 404 (gone)."
    DiagnosticsServiceError error(Kind::server, "The server answered " + std::to_string(status) +
                                                    (code.empty() ? std::string() : " (" + code + ")") + ".");
    error.status_ = status;
    error.code_ = std::move(code);
    error.message_ = std::move(message);
    error.retryAfter_ = retryAfter;
    error.serverTime_ = serverTime;
    return error;
}

DiagnosticsServiceError DiagnosticsServiceError::network(std::string reason)
{
    // Network and bad-response failures keep their reason in message_, which reason() returns;
    // status stays 0.
    DiagnosticsServiceError error(Kind::network, "The server could not be reached: " + reason);
    error.message_ = std::move(reason);
    return error;
}

DiagnosticsServiceError DiagnosticsServiceError::badResponse(std::string reason)
{
    DiagnosticsServiceError error(Kind::badResponse, "The server's answer was not understood: " + reason);
    error.message_ = std::move(reason);
    return error;
}

} // namespace amb
