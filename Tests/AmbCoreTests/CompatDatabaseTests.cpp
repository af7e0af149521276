/*
 * Tests VersionNumber, which pulls up to six dotted ASCII integers out of free text and compares
 * them. Also tests CompatDatabase, which decodes either a schema-1 object or an older bare array,
 * writes JSON back, and looks entries up by bundle ID and version range. Decoding refuses the
 * whole document if any entry is malformed. Lookup chooses among several entries for one ID by how
 * their ranges are bounded.
 */
#include "AmbCore/Compat/CompatDatabase.h"
#include "AmbCore/Compat/CompatError.h"
#include "AmbCore/Compat/VersionNumber.h"
#include "AmbCore/Json/JsonError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace amb {
namespace {

using Status = CompatDatabase::Status;
using Entry = CompatDatabase::Entry;
using Range = CompatDatabase::VersionRange;

// Leaves the note, vendor URL and recipe empty, since the lookup tests only use ID, name, range
// and status.
Entry entryOf(std::string id, std::string name, std::optional<Range> range, Status status)
{
    return Entry{std::move(id), std::move(name), std::move(range), status, std::nullopt, std::nullopt, std::nullopt};
}

TEST(VersionNumberTest, Parts)
{
    using Parts = std::vector<std::int64_t>;
    // Parsing starts at the first ASCII digit, splits on dots, drops empty parts and stops at the
    // first other character: "v2.0b3" skips the v and stops at b, giving 2 and 0. At most six
    // parts are kept, and a run too large for a 64-bit integer becomes 0 while the largest 64-bit
    // value is kept.
    const std::pair<std::string, Parts> cases[] = {
        {"10.15.7 (build 1234)", {10, 15, 7}},
        {"v2.0b3", {2, 0}},
        {"1..2.", {1, 2}},
        {"1.2.3.4.5.6.7", {1, 2, 3, 4, 5, 6}},
        {"build", {}},
        {"", {}},
        {"99999999999999999999", {0}},
        {"9223372036854775807.1", {9223372036854775807, 1}},
        {"\u0661\u0662 3.4", {3, 4}},          // Arabic-Indic digits are not ASCII digits
        {"1\u0301.5 2", {5}},                  // a digit with a combining mark is not a digit
        {"7\u0301", {}},
        {"..5", {5}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(VersionNumber::parts(text), expected) << text;
}

TEST(VersionNumberTest, Compare)
{
    // Missing parts count as zero, so "1.0" equals "1" and text with no digits equals "0.0". Parts
    // compare as numbers, so 1.10 is above 1.9, and only six parts take part, so a difference in
    // the seventh is ignored.
    const std::tuple<std::string, std::string, int> cases[] = {
        {"1.10", "1.9", 1},  {"1.0", "1", 0},   {"1.2.3.4.5.6.7", "1.2.3.4.5.6.9", 0},
        {"", "0.0", 0},      {"2", "10", -1},   {"1.0.1", "1.0", 1},
        {"abc", "", 0},      {"3.0", "3.0.0.1", -1},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(VersionNumber::compare(a, b), expected) << a << " vs " << b;
}

TEST(CompatDatabaseTest, DecodesTheCurrentForm)
{
    // Unknown keys at both levels are ignored, a null note equals a missing one, and a range with
    // only min leaves max empty.
    const auto db = CompatDatabase::decode(std::string_view(R"({"schema": 1, "extra": true, "updated": "2026-01-02",
        "apps": [{"bundleID": "com.example.a", "name": "A", "status": "limited", "note": null,
                  "versions": {"min": "1.0"}, "vendorURL": "https://example.com", "recipe": "r1"},
                 {"bundleID": "com.example.b", "name": "B", "status": "nativeAvailable", "unknown": 3}]})"));
    EXPECT_EQ(db.schema, 1);
    EXPECT_EQ(db.updated, "2026-01-02");
    ASSERT_EQ(db.apps.size(), 2u);
    EXPECT_EQ(db.apps[0], (Entry{"com.example.a", "A", Range{"1.0", std::nullopt}, Status::limited, std::nullopt,
                                 "https://example.com", "r1"}));
    EXPECT_EQ(db.apps[1].status, Status::nativeAvailable);

    const auto empty = CompatDatabase::decode(std::string_view(R"({"schema": 1, "apps": []})"));
    EXPECT_EQ(empty, CompatDatabase{});

    // Encoding gives the same document back.
    EXPECT_EQ(CompatDatabase::decode(writeJson(db).dump()), db);
    // An absent updated stamp is left out of the written JSON rather than written as null.
    EXPECT_FALSE(writeJson(empty).contains("updated"));
}

TEST(CompatDatabaseTest, DecodesTheOlderForm)
{
    // The older form maps works, partial and fails to works, limited and wontRun. Every other text
    // becomes untested, including the current names limited and wontRun and a capitalised Partial.
    // Version ranges are dropped in this form while notes are kept.
    const auto db = CompatDatabase::decode(std::string_view(R"([
        {"bundleID": "a", "name": "A", "status": "works"},
        {"bundleID": "b", "name": "B", "status": "partial", "note": "n"},
        {"bundleID": "c", "name": "C", "status": "fails", "versions": {"min": "1"}},
        {"bundleID": "d", "name": "D", "status": "untested"},
        {"bundleID": "e", "name": "E", "status": "Partial"},
        {"bundleID": "f", "name": "F", "status": "limited"},
        {"bundleID": "g", "name": "G", "status": "wontRun", "note": null}])"));
    std::vector<Status> statuses;
    for (const auto& entry : db.apps) {
        statuses.push_back(entry.status);
        EXPECT_FALSE(entry.versions);
    }
    EXPECT_EQ(statuses, (std::vector{Status::works, Status::limited, Status::wontRun, Status::untested, Status::untested,
                                     Status::untested, Status::untested}));
    EXPECT_EQ(db.apps[1].note, "n");
    EXPECT_EQ(CompatDatabase::decode(std::string_view("[]")), CompatDatabase{});
}

TEST(CompatDatabaseTest, RefusesWholeDocuments)
{
    const auto outcome = [](std::string_view text) -> std::string {
        try {
            CompatDatabase::decode(text);
            return "ok";
        } catch (const CompatError& error) {
            return error.description();
        } catch (const JsonError&) {
            return "format";
        }
    };
    // Only schema 1 is accepted, and any other integer, even a negative one, comes back in the
    // error. A schema-2 document with no apps, a schema that is not an integer, or one too large
    // to read as one is a format error, while 1.0 counts as 1.
    EXPECT_EQ(outcome(R"({"schema": 2, "apps": []})"), "unsupportedSchema(2)");
    EXPECT_EQ(outcome(R"({"schema": -5, "apps": []})"), "unsupportedSchema(-5)");
    EXPECT_EQ(outcome(R"({"schema": 2})"), "format");
    EXPECT_EQ(outcome(R"({"schema": "1", "apps": []})"), "format");
    EXPECT_EQ(outcome(R"({"schema": 1.5, "apps": []})"), "format");
    EXPECT_EQ(outcome(R"({"schema": 1.0, "apps": []})"), "ok");
    EXPECT_EQ(outcome(R"({"schema": 18446744073709551615, "apps": []})"), "format");
    // Unlike the older form, the current form refuses an unknown status, so a trailing space fails
    // the whole document.
    EXPECT_EQ(outcome(R"({"schema": 1, "apps": [{"bundleID": "a", "name": "A", "status": "works "}]})"), "format");
    EXPECT_EQ(outcome(R"({"schema": 1, "apps": [{"bundleID": "a", "status": "works"}]})"), "format");
    EXPECT_EQ(outcome(R"({"schema": 1, "apps": [{"bundleID": "a", "name": "A", "status": "works", "versions": "1"}]})"),
              "format");
    EXPECT_EQ(outcome(R"({"schema": 1, "apps": [{"bundleID": "a", "name": "A", "status": "works", "note": 3}]})"), "format");
    // A missing name is refused in the older form too.
    EXPECT_EQ(outcome(R"([{"bundleID": "a", "status": "works"}])"), "format");
    EXPECT_EQ(outcome(R"([1])"), "format");
    // Bytes that are not valid UTF-8, empty text, a bare null and a deeply nested array all end as
    // format errors.
    EXPECT_EQ(outcome("{\"schema\": 1, \"apps\": [], \"updated\": \"\xFF\"}"), "format");
    EXPECT_EQ(outcome(""), "format");
    EXPECT_EQ(outcome("null"), "format");
    EXPECT_EQ(outcome(std::string(100000, '[')), "format");
}

TEST(CompatDatabaseTest, EntryLookup)
{
    CompatDatabase db;
    // Three entries share one ID in different letter cases with different ranges, which lets the
    // lookups below show how ties are broken.
    db.apps = {
        entryOf("COM.Example.App", "A", std::nullopt, Status::works),
        entryOf("com.example.app", "B", Range{"2.0", std::nullopt}, Status::limited),
        entryOf("com.example.app", "C", Range{"1.0", "3.0"}, Status::wontRun),
        entryOf("com.other", "O", Range{}, Status::untested),
        entryOf("straße.app", "S", std::nullopt, Status::works),
    };
    const auto nameFor = [&](std::optional<std::string> id, std::optional<std::string> version) -> std::string {
        const auto found = db.entry(id, version);
        return found ? found->name : "-";
    };
    // At 2.5 both ranged entries contain the version, and C, bounded on both sides, wins over B,
    // bounded only below. At 1.5 only C fits and at 4 only B, while with no version or at 0.5 only
    // the unranged A fits.
    EXPECT_EQ(nameFor("com.example.app", "2.5"), "C");
    EXPECT_EQ(nameFor("com.example.app", "1.5"), "C");
    EXPECT_EQ(nameFor("com.example.app", "4"), "B");
    EXPECT_EQ(nameFor("com.example.app", std::nullopt), "A");
    EXPECT_EQ(nameFor("Com.Example.APP", "0.5"), "A");
    EXPECT_EQ(nameFor("com.other", std::nullopt), "O");
    EXPECT_EQ(nameFor("STRASSE.app", std::nullopt), "-"); // lower-case mapping, not case folding
    EXPECT_EQ(nameFor("STRAßE.APP", std::nullopt), "S");
    // No ID finds nothing, and a trailing space in the ID is not trimmed.
    EXPECT_EQ(nameFor(std::nullopt, "1"), "-");
    EXPECT_EQ(nameFor("com.example.app ", "1"), "-");

    db.apps[2] = entryOf("com.example.app", "B2", Range{std::nullopt, "3.0"}, Status::wontRun);
    // Between two one-sided ranges that both contain 2.5, the earlier entry B wins.
    EXPECT_EQ(nameFor("com.example.app", "2.5"), "B");

    const Range exact{"1.0", "1.0"};
    // Bounds compare with VersionNumber, so trailing zeros put 1 and 1.0.0 inside 1.0 to 1.0; an
    // absent version falls outside any bounded range but inside an empty one.
    EXPECT_TRUE(exact.contains("1"));
    EXPECT_TRUE(exact.contains("1.0.0"));
    EXPECT_FALSE(exact.contains("1.0.1"));
    EXPECT_FALSE(exact.contains(std::nullopt));
    EXPECT_TRUE(Range{}.contains(std::nullopt));
}

} // namespace
} // namespace amb
