/*
 * Decodes, queries and encodes the compatibility database. Decoding tries the current object form
 * first and falls back to the older bare array of entries, mapping its status words onto the
 * current statuses. Lookup compares bundle identifiers case-insensitively and prefers the most
 * specific matching version range. The `readJson` and `writeJson` overloads define the JSON
 * mapping for the database, its entries, ranges and statuses, with statuses carried as their raw
 * names.
 */
#include "AmbCore/Compat/CompatDatabase.h"

#include "AmbCore/Compat/CompatError.h"
#include "AmbCore/Compat/VersionNumber.h"
#include "AmbCore/Json/JsonText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace amb {
namespace {

using json = nlohmann::json;
using Status = CompatDatabase::Status;

// An element of the older form; exists only while decoding.
struct Legacy {
    std::string bundleID;
    std::string name;
    std::string status;
    std::optional<std::string> note;
};

void readJson(const JsonIn& in, Legacy& legacy)
{
    legacy.bundleID = in.required<std::string>("bundleID");
    legacy.name = in.required<std::string>("name");
    legacy.status = in.required<std::string>("status");
    legacy.note = in.optional<std::string>("note");
}

// An unknown legacy word becomes untested rather than failing the decode; "partial" maps to
// limited and "fails" to wontRun.
Status legacyStatus(const std::string& word)
{
    if (word == "works")
        return Status::works;
    if (word == "partial")
        return Status::limited;
    if (word == "fails")
        return Status::wontRun;
    return Status::untested;
}

std::string lowercased(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Lowercases in the root locale, so matching does not depend on the user's language.
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Counts the bounds an entry's range sets, from 0 to 2; lookup uses the count to prefer the
// narrowest matching entry.
int boundCount(const CompatDatabase::Entry& entry)
{
    if (!entry.versions)
        return 0;
    return (entry.versions->min ? 1 : 0) + (entry.versions->max ? 1 : 0);
}

} // namespace

namespace CompatStatuses {

std::string_view rawValue(Status status)
{
    switch (status) {
    case Status::works: return "works";
    case Status::limited: return "limited";
    case Status::wontRun: return "wontRun";
    case Status::untested: return "untested";
    case Status::nativeAvailable: return "nativeAvailable";
    }
    return "untested";
}

std::optional<Status> fromRaw(std::string_view raw)
{
    // A linear search over the five statuses; an unrecognized raw name gives nothing.
    for (const Status status : all)
        if (rawValue(status) == raw)
            return status;
    return std::nullopt;
}

} // namespace CompatStatuses

bool CompatDatabase::VersionRange::contains(const std::optional<std::string>& version) const
{
    // A range with no bounds admits everything, even an absent version.
    if (!min && !max)
        return true;
    if (!version)
        return false;
    // Bounds are inclusive, so only a version strictly below min or above max is excluded.
    // Example: with min 2.0 and max 3.1, version 3.1 passes and 3.2 fails.
    if (min && VersionNumber::compare(*version, *min) == -1)
        return false;
    if (max && VersionNumber::compare(*version, *max) == 1)
        return false;
    return true;
}

CompatDatabase CompatDatabase::decode(std::span<const std::uint8_t> bytes)
{
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

CompatDatabase CompatDatabase::decode(std::string_view text)
{
    std::optional<CompatDatabase> current;
    // A failure to parse the current form is swallowed here; if the text is neither form, the
    // error that escapes is the legacy decode's.
    try {
        current = decodeJsonText<CompatDatabase>(text);
    } catch (const JsonError&) {
        // Not the current form: the older form's verdict is the one reported.
    }
    if (current) {
        // A well-formed current document of another schema is an error, not a reason to try the
        // legacy form.
        if (current->schema != schemaVersion)
            throw CompatError::unsupportedSchema(current->schema);
        return *current;
    }
    CompatDatabase database;
    // Legacy entries carry no version range, vendor link or recipe.
    for (const Legacy& legacy : decodeJsonText<std::vector<Legacy>>(text))
        database.apps.push_back(Entry{legacy.bundleID, legacy.name, std::nullopt, legacyStatus(legacy.status), legacy.note,
                                      std::nullopt, std::nullopt});
    return database;
}

std::optional<CompatDatabase::Entry> CompatDatabase::entry(const std::optional<std::string>& bundleID,
                                                           const std::optional<std::string>& version) const
{
    if (!bundleID)
        return std::nullopt;
    const std::string wanted = lowercased(*bundleID);
    const Entry* best = nullptr;
    int bestCount = -1;
    // A strict greater-than keeps the earliest among equally specific entries. Example: entries
    // with no range, with min only, and with min and max score 0, 1 and 2; if all three admit the
    // version, the third wins.
    for (const Entry& candidate : apps) {
        if (lowercased(candidate.bundleID) != wanted)
            continue;
        if (candidate.versions && !candidate.versions->contains(version))
            continue;
        const int count = boundCount(candidate);
        if (count > bestCount) {
            best = &candidate;
            bestCount = count;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

json writeJson(Status status) { return std::string(CompatStatuses::rawValue(status)); }

json writeJson(const CompatDatabase::VersionRange& range)
{
    return JsonObjectOut().set("min", range.min).set("max", range.max).take();
}

json writeJson(const CompatDatabase::Entry& entry)
{
    return JsonObjectOut()
        .set("bundleID", entry.bundleID)
        .set("name", entry.name)
        .set("versions", entry.versions)
        .set("status", entry.status)
        .set("note", entry.note)
        .set("vendorURL", entry.vendorURL)
        .set("recipe", entry.recipe)
        .take();
}

json writeJson(const CompatDatabase& database)
{
    return JsonObjectOut().set("schema", database.schema).set("updated", database.updated).set("apps", database.apps).take();
}

void readJson(const JsonIn& in, Status& status)
{
    // Statuses are read through the same raw names that writeJson emits, so a written database
    // reads back.
    status = readRawString<Status>(in, "Status", [](std::string_view raw) { return CompatStatuses::fromRaw(raw); });
}

void readJson(const JsonIn& in, CompatDatabase::VersionRange& range)
{
    range.min = in.optional<std::string>("min");
    range.max = in.optional<std::string>("max");
}

void readJson(const JsonIn& in, CompatDatabase::Entry& entry)
{
    entry.bundleID = in.required<std::string>("bundleID");
    entry.name = in.required<std::string>("name");
    entry.versions = in.optional<CompatDatabase::VersionRange>("versions");
    entry.status = in.required<Status>("status");
    entry.note = in.optional<std::string>("note");
    entry.vendorURL = in.optional<std::string>("vendorURL");
    entry.recipe = in.optional<std::string>("recipe");
}

void readJson(const JsonIn& in, CompatDatabase& database)
{
    // The schema is stored as read; decode compares it with schemaVersion.
    database.schema = in.required<std::int64_t>("schema");
    database.updated = in.optional<std::string>("updated");
    database.apps = in.required<std::vector<CompatDatabase::Entry>>("apps");
}

} // namespace amb
