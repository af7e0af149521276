#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// A restore image on disk that passed inspection.
struct LocalRestoreImageInfo {
    // How its contents were verified.
    struct Checksum {
        enum class Kind { verifiedCatalog, verifiedSidecar, notAvailable };
        Kind kind = Kind::notAvailable;
        // verifiedCatalog: "SHA-256" or "SHA-1".
        std::string algorithm;

        static Checksum verifiedCatalog(std::string algorithm) { return {Kind::verifiedCatalog, std::move(algorithm)}; }
        static Checksum verifiedSidecar() { return {Kind::verifiedSidecar, {}}; }
        static Checksum notAvailable() { return {Kind::notAvailable, {}}; }
        bool operator==(const Checksum&) const = default;
    };

    std::filesystem::path url;
    std::uint64_t sizeBytes = 0;
    std::string productVersion;
    std::string buildVersion;
    std::vector<std::string> supportedProductTypes;
    Checksum checksum;
    std::optional<std::string> vzBuild;

    std::int64_t majorVersion() const;
    // Decimal gigabytes (10^9 bytes).
    double sizeGB() const;
    // "macOS 27.0 (25A123) · 15.2 GB", localized.
    std::string summary() const;

    bool operator==(const LocalRestoreImageInfo&) const = default;
};

} // namespace amb
