#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace amb {

// Why a file on disk is not a usable restore image; the text is what the user reads.
class LocalRestoreImageError : public Error {
public:
    enum class Kind {
        notFound, notARegularFile, wrongExtension, tooSmall, notARestoreImage, wrongMajor, checksumMismatch,
        refusedByVirtualization
    };

    static LocalRestoreImageError notFound(std::string path);
    static LocalRestoreImageError notARegularFile(std::string name);
    static LocalRestoreImageError wrongExtension(std::string name);
    static LocalRestoreImageError tooSmall(double sizeGB);
    static LocalRestoreImageError notARestoreImage(std::string detail);
    static LocalRestoreImageError wrongMajor(std::string found, std::int64_t want);
    static LocalRestoreImageError checksumMismatch(std::string what);
    static LocalRestoreImageError refusedByVirtualization(std::string reason);

    Kind kind() const { return kind_; }
    // The text payload (path, name, detail, found version, what was compared, reason).
    const std::string& payload() const { return payload_; }
    double sizeGB() const { return sizeGB_; }
    std::int64_t want() const { return want_; }

    bool operator==(const LocalRestoreImageError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && sizeGB_ == other.sizeGB_ && want_ == other.want_;
    }

private:
    LocalRestoreImageError(Kind kind, std::string payload, double sizeGB = 0, std::int64_t want = 0);
    Kind kind_;
    std::string payload_;
    double sizeGB_;
    std::int64_t want_;
};

} // namespace amb
