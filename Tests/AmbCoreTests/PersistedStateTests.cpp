/*
 * Checks how PersistedState is read from and written to JSON. The main read test starts from a
 * default-constructed state, applies each case's mutation to get the expected value, and compares
 * that with what TolerantJson::attempt reads from the case text. A key whose value has the wrong
 * type must leave its field at the default, while sibling keys still load. The other tests check
 * four things: only a non-object top value fails to read; the default state is written as one
 * fixed object; a full sample survives a write and a read; and absent optionals are left out of
 * the output and differ from empty or false ones.
 */
#include "AmbCore/Json/TolerantJson.h"
#include "AmbCore/Model/PersistedState.h"
#include "StateSamples.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace amb {
namespace {

using nlohmann::json;
using test::instant;

// Text of a kept app that must read as appOne(), field for field.
constexpr const char* oneApp =
    R"({"bundleID": "a.one", "name": "One", "originalPath": "/o1", "guestPath": "/g1", "shimPath": "/s1",
        "migratedAt": "2026-10-05T12:00:00Z"})";
// The unknown "extra" key must be ignored, because this text still has to read as appTwo().
constexpr const char* twoApp =
    R"({"bundleID": "a.two", "name": "Two", "originalPath": "/o2", "guestPath": "/g2", "shimPath": "/s2",
        "migratedAt": "2026-10-05T12:00:01Z", "extra": [1, 2]})";

// The instants must equal what the reader makes of the migratedAt texts in oneApp and twoApp,
// since the read cases compare them directly.
MigratedApp appOne() { return {"a.one", "One", "/o1", "/g1", "/s1", instant(1791201600)}; }
MigratedApp appTwo() { return {"a.two", "Two", "/o2", "/g2", "/s2", instant(1791201601)}; }

// Wraps a comma-separated list of element texts in a top-level object under "migrated", so each
// case spells out only the array body.
std::string withApps(const std::string& elements) { return R"({"migrated": [)" + elements + "]}"; }

// One input text and the change that turns a default state into the expected result; `what` labels
// the failure messages.
struct ReadCase {
    const char* what;
    std::string text;
    std::function<void(PersistedState&)> expect; // applied to the default state
};

TEST(PersistedState, ReadsKeyByKeyKeepingDefaultsForBadValues)
{
    // Rules the cases pin down. Booleans are taken only from JSON booleans. A codec is kept only
    // as a known value, and 257 is not wrapped down to 1. A sharedFolders list or
    // sharedFolderNames map with one bad element is dropped whole. Kept apps are dropped one by
    // one, keeping both order and duplicates. One bad date drops the whole guestSetup object, even
    // its valid completedAt, while beta still loads.
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", [](PersistedState&) {}},
        {"flags", R"({"onboardingDone": true, "acceptedPersonalUseTerms": true})",
         [](PersistedState& s) { s.onboardingDone = s.acceptedPersonalUseTerms = true; }},
        {"flags as numbers", R"({"onboardingDone": 1, "acceptedPersonalUseTerms": "true"})", [](PersistedState&) {}},
        {"cpuCount as text keeps the other settings",
         R"({"settings": {"cpuCount": "8", "memoryGB": 16, "simulationMode": true, "showDebugVMWindow": 1}})",
         [](PersistedState& s) {
             // The text "8" for cpuCount and the number 1 for showDebugVMWindow are both dropped,
             // yet memoryGB and simulationMode from the same settings object still load.
             s.settings.memoryGB = 16;
             s.settings.simulationMode = true;
         }},
        {"negative and fractional-form integers",
         R"({"settings": {"cpuCount": -1, "memoryGB": 0, "idleSuspendMinutes": 15.0}})",
         [](PersistedState& s) {
             // No range check is made, so -1 and 0 are kept as read.
             s.settings.cpuCount = -1;
             s.settings.memoryGB = 0;
             // 15.0 is accepted as the integer 15.
             s.settings.idleSuspendMinutes = 15;
         }},
        {"settings as array", R"({"settings": [1], "onboardingDone": true})",
         [](PersistedState& s) { s.onboardingDone = true; }},
        {"settings as number", R"({"settings": 5, "onboardingDone": true})",
         [](PersistedState& s) { s.onboardingDone = true; }},
        {"settings null", R"({"settings": null, "onboardingDone": true})",
         [](PersistedState& s) { s.onboardingDone = true; }},
        {"codec 1", R"({"settings": {"codec": 1}})", [](PersistedState& s) { s.settings.codec = VideoCodec::rawBGRA; }},
        {"codec 3", R"({"settings": {"codec": 3}})", [](PersistedState&) {}},
        {"codec 257", R"({"settings": {"codec": 257}})", [](PersistedState&) {}},
        {"codec as text", R"({"settings": {"codec": "h264"}})", [](PersistedState&) {}},
        {"shared folders with a number", R"({"settings": {"sharedFolders": ["/a", 2]}})", [](PersistedState&) {}},
        {"shared folders empty", R"({"settings": {"sharedFolders": []}})",
         [](PersistedState& s) { s.settings.sharedFolders.emplace(); }},
        {"share names with a number", R"({"settings": {"sharedFolderNames": {"/a": "A", "/b": 2}}})",
         [](PersistedState&) {}},
        {"share names", R"({"settings": {"sharedFolderNames": {"/a": "A"}}})",
         [](PersistedState& s) { s.settings.sharedFolderNames = {{{"/a", "A"}}}; }},
        {"addToDock null", R"({"settings": {"addToDock": null}})", [](PersistedState&) {}},
        {"addToDock false", R"({"settings": {"addToDock": false}})",
         [](PersistedState& s) { s.settings.addToDock = false; }},
        {"addToDock as number", R"({"settings": {"addToDock": 0}})", [](PersistedState&) {}},
        {"unreadable kept apps are dropped, order kept",
         withApps(std::string(oneApp) + R"(, {"bundleID": "x"}, null, 5, )" + twoApp),
         [](PersistedState& s) { s.migrated = {appOne(), appTwo()}; }},
        {"duplicate kept apps both stay", withApps(std::string(oneApp) + "," + oneApp),
         [](PersistedState& s) { s.migrated = {appOne(), appOne()}; }},
        {"kept app with numeric date",
         withApps(R"({"bundleID": "b", "name": "B", "originalPath": "/o", "guestPath": "/g", "shimPath": "/s",
                      "migratedAt": 1791201600}, )" + std::string(oneApp)),
         [](PersistedState& s) { s.migrated = {appOne()}; }},
        {"kept app with a fraction of a second",
         withApps(R"({"bundleID": "b", "name": "B", "originalPath": "/o", "guestPath": "/g", "shimPath": "/s",
                      "migratedAt": "2026-10-05T12:00:00.250Z"}, )" + std::string(oneApp)),
         [](PersistedState& s) { s.migrated = {appOne()}; }},
        {"kept apps dated beyond what a time stamp holds",
         withApps(R"({"bundleID": "b", "name": "B", "originalPath": "/o", "guestPath": "/g", "shimPath": "/s",
                      "migratedAt": "1013-10-05T12:00:00Z"},
                     {"bundleID": "c", "name": "C", "originalPath": "/o", "guestPath": "/g", "shimPath": "/s",
                      "migratedAt": "9999-12-31T23:59:59Z"}, )" + std::string(oneApp)),
         [](PersistedState& s) { s.migrated = {appOne()}; }},
        {"kept app with a null name",
         withApps(R"({"bundleID": "b", "name": null, "originalPath": "/o", "guestPath": "/g", "shimPath": "/s",
                      "migratedAt": "2026-10-05T12:00:00Z"})"),
         [](PersistedState&) {}},
        {"migrated as object", R"({"migrated": {"0": {}}})", [](PersistedState&) {}},
        {"migrated null", R"({"migrated": null})", [](PersistedState&) {}},
        {"bad guest set-up date keeps beta",
         R"({"guestSetup": {"firstBootAt": "soon", "completedAt": "2026-10-05T12:00:00Z"},
             "beta": {"noticeVersion": "2026-10-05"}})",
         [](PersistedState& s) { s.beta.noticeVersion = "2026-10-05"; }},
        {"guest set-up", R"({"guestSetup": {"completedAt": "2026-10-05T12:00:00Z", "firstBootAt": null}})",
         [](PersistedState& s) { s.guestSetup.completedAt = instant(1791201600); }},
        {"beta as text", R"({"beta": "yes", "onboardingDone": true})",
         [](PersistedState& s) { s.onboardingDone = true; }},
        {"unknown keys at every level",
         R"({"version": 3, "settings": {"cpuCount": 2, "colour": "red"}, "beta": {"x": 1}})",
         [](PersistedState& s) { s.settings.cpuCount = 2; }},
        {"every value of the wrong type",
         R"({"onboardingDone": "yes", "acceptedPersonalUseTerms": null, "settings": "x", "migrated": 7,
             "guestSetup": [], "beta": false})",
         [](PersistedState&) {}},
    };
    for (const auto& c : cases) {
        // With an empty mutation the whole read state must equal the defaults, so a stray field
        // set by the reader shows up as a mismatch.
        PersistedState expected;
        c.expect(expected);
        const auto read = TolerantJson::attempt<PersistedState>(json::parse(c.text));
        // ASSERT ends the test on an unreadable case, before `*read` would be dereferenced on an
        // empty result.
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, expected) << c.what;
    }
}

TEST(PersistedState, OnlyANonObjectFailsToRead)
{
    // Any JSON value other than an object gives an empty result, while the "{}" case above reads
    // fine.
    for (const char* text : {"[]", "5", "null", "\"state\"", "true"})
        EXPECT_FALSE(TolerantJson::attempt<PersistedState>(json::parse(text))) << text;
}

TEST(PersistedState, DefaultStateIsWrittenWithEveryKey)
{
    // The optional keys addToDock, sharedFolders and sharedFolderNames are absent. guestSetup is
    // an empty object, and beta holds a checklist of empty collections.
    const json expected = json::parse(R"({
        "acceptedPersonalUseTerms": false,
        "beta": {"checklist": {"apps": {}, "global": {}, "opened": [], "reportedVerdicts": {}, "resumed": [],
                               "useSeconds": {}}},
        "guestSetup": {},
        "migrated": [],
        "onboardingDone": false,
        "settings": {"codec": 2, "cpuCount": 4, "idleSuspendMinutes": 10, "memoryGB": 6,
                     "showDebugVMWindow": false, "simulationMode": false}})");
    EXPECT_EQ(writeJson(PersistedState{}), expected);
    // Reading the written defaults gives back the default state, so defaults survive a round trip.
    EXPECT_EQ(TolerantJson::attempt<PersistedState>(expected), PersistedState{});
}

TEST(PersistedState, EveryFieldRoundTrips)
{
    const PersistedState state = test::fullState();
    const json written = writeJson(state);
    // codec is written as its number, and rawBGRA reads back from 1.
    EXPECT_EQ(written["settings"]["codec"], 1);
    EXPECT_EQ(written["settings"]["addToDock"], false);
    // migratedAt is written as whole-second UTC text ending in Z.
    EXPECT_EQ(written["migrated"][1]["migratedAt"], "2026-09-21T14:15:23Z");
    // Kept apps are written without an "id" key.
    EXPECT_FALSE(written["migrated"][0].contains("id"));
    EXPECT_EQ(TolerantJson::attempt<PersistedState>(written), state);

    // A present but empty folder list is written as [] and read back as present, not as absent.
    PersistedState emptyFolders;
    emptyFolders.settings.sharedFolders.emplace();
    EXPECT_EQ(writeJson(emptyFolders)["settings"]["sharedFolders"], json::array());
    EXPECT_EQ(TolerantJson::attempt<PersistedState>(writeJson(emptyFolders)), emptyFolders);
}

TEST(PersistedState, AbsentOptionalsDifferFromEmptyOrFalse)
{
    AmbrelSettings absent;
    AmbrelSettings present;
    present.addToDock = false;
    EXPECT_NE(absent, present);
    present = {};
    present.sharedFolders.emplace();
    EXPECT_NE(absent, present);
    present = {};
    present.sharedFolderNames.emplace();
    EXPECT_NE(absent, present);
    // Absent optionals are omitted from the written object rather than written as null.
    EXPECT_FALSE(writeJson(absent).contains("addToDock"));
    EXPECT_FALSE(writeJson(absent).contains("sharedFolders"));
    EXPECT_FALSE(writeJson(absent).contains("sharedFolderNames"));
}

} // namespace
} // namespace amb
