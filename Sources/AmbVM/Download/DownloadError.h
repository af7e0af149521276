#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// A failed transfer: an unusable answer from the server, a cancelled transfer, or the HTTP client's own
// failure (network, TLS, too many redirects) with its reason.
class DownloadError : public Error {
public:
    enum class Kind { badServerResponse, cancelled, failed };

    static DownloadError badServerResponse();
    static DownloadError cancelled();
    static DownloadError failed(std::string reason);

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    bool operator==(const DownloadError& other) const { return kind_ == other.kind_ && reason_ == other.reason_; }

private:
    DownloadError(Kind kind, std::string reason);
    Kind kind_;
    std::string reason_;
};

} // namespace amb
