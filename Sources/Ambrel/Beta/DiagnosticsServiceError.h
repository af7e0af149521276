#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace amb {

// Why a request to the maker's server failed: the server answered with an error, no answer came, or the
// answer was not one of the server's. Its text never holds the installation's token.
class DiagnosticsServiceError : public Error {
public:
    enum class Kind { server, network, badResponse };

    static DiagnosticsServiceError server(int status, std::string code, std::string message,
                                          std::optional<int> retryAfter = std::nullopt,
                                          std::optional<std::int64_t> serverTime = std::nullopt);
    static DiagnosticsServiceError network(std::string reason);
    static DiagnosticsServiceError badResponse(std::string reason);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    std::optional<int> retryAfter() const { return retryAfter_; }
    std::optional<std::int64_t> serverTime() const { return serverTime_; }
    // The reason of `network` and `badResponse`.
    const std::string& reason() const { return message_; }

private:
    DiagnosticsServiceError(Kind kind, std::string text) : kind_(kind) { setText(std::move(text)); }

    Kind kind_;
    int status_ = 0;
    std::string code_;
    std::string message_;
    std::optional<int> retryAfter_;
    std::optional<std::int64_t> serverTime_;
};

// Building a request's body failed: refused for good, like a 4xx.
class DiagnosticsEncodingError : public Error {
public:
    DiagnosticsEncodingError() { setText("The request could not be encoded."); }
};

} // namespace amb
