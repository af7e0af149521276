#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace amb {

// Errors of the restore-image catalog, of address checks and of the download's own rules.
class CatalogError : public Error {
public:
    enum class Kind { malformed, noImage, untrustedURL, confirmationRequired, checksumFailed, busy };

    static CatalogError malformed(std::string detail);
    static CatalogError noImage(std::string model, std::int64_t major);
    static CatalogError untrustedURL(std::string address);
    static CatalogError confirmationRequired();
    static CatalogError checksumFailed();
    static CatalogError busy();

    Kind kind() const { return kind_; }
    // malformed: the detail; noImage: the model; untrustedURL: the address.
    const std::string& payload() const { return payload_; }
    std::int64_t major() const { return major_; }


    bool operator==(const CatalogError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && major_ == other.major_;
    }

private:
    CatalogError(Kind kind, std::string payload, std::int64_t major);
    Kind kind_;
    std::string payload_;
    std::int64_t major_;
};

} // namespace amb
