#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The maker's word on how apps fare in the virtual Mac. Plain value; all operations are pure.
struct CompatDatabase {
    enum class Status { works, limited, wontRun, untested, nativeAvailable };

    struct VersionRange {
        std::optional<std::string> min;
        std::optional<std::string> max;

        // Both bounds inclusive; a range with a bound never admits an absent version.
        bool contains(const std::optional<std::string>& version) const;
        bool operator==(const VersionRange&) const = default;
    };

    struct Entry {
        std::string bundleID;
        std::string name;
        std::optional<VersionRange> versions;
        Status status = Status::untested;
        std::optional<std::string> note;
        std::optional<std::string> vendorURL;
        std::optional<std::string> recipe;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::int64_t schemaVersion = 1;

    std::int64_t schema = schemaVersion;
    std::optional<std::string> updated;
    std::vector<Entry> apps;

    bool operator==(const CompatDatabase&) const = default;

    // The current form (schema 1) or the older bare array. Throws CompatError::unsupportedSchema for a
    // current-form document of another schema, JsonError (the older form's) for anything else that does
    // not decode.
    static CompatDatabase decode(std::span<const std::uint8_t> bytes);
    static CompatDatabase decode(std::string_view text);

    // The entry for an app: bundle identifiers match ignoring case; among entries whose range admits the
    // version, the earliest with the most bounds.
    std::optional<Entry> entry(const std::optional<std::string>& bundleID, const std::optional<std::string>& version) const;
};

namespace CompatStatuses {

inline constexpr std::array<CompatDatabase::Status, 5> all = {
    CompatDatabase::Status::works, CompatDatabase::Status::limited, CompatDatabase::Status::wontRun,
    CompatDatabase::Status::untested, CompatDatabase::Status::nativeAvailable};

std::string_view rawValue(CompatDatabase::Status status);
std::optional<CompatDatabase::Status> fromRaw(std::string_view raw);

} // namespace CompatStatuses

nlohmann::json writeJson(const CompatDatabase& database);
nlohmann::json writeJson(const CompatDatabase::Entry& entry);
nlohmann::json writeJson(const CompatDatabase::VersionRange& range);
nlohmann::json writeJson(CompatDatabase::Status status);
// The current form; the schema is read but not checked here.
void readJson(const JsonIn& in, CompatDatabase& database);
void readJson(const JsonIn& in, CompatDatabase::Entry& entry);
void readJson(const JsonIn& in, CompatDatabase::VersionRange& range);
void readJson(const JsonIn& in, CompatDatabase::Status& status);

} // namespace amb
