/*
 * Tests CompatAssessor, which turns an app's architecture class, bundle traits and an optional
 * matching database entry into a CompatVerdict, then maps the app's class and the verdict's status
 * to a CompatGroup. Verdict rules are tried in a fixed order, and each rule hides the ones after
 * it. The texts come from Localization, whose language is global state that a test must set back
 * when it is done.
 */
#include "AmbCore/Compat/CompatAssessor.h"
#include "AmbCore/Support/Localization.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using Status = CompatDatabase::Status;
using Source = CompatVerdict::Source;

// Builds an app whose default bundle ID matches the single entry that databaseWith creates, so a
// lookup hits unless the ID is changed or removed.
AppBundleInfo appOf(ArchClass archClass, std::optional<std::string> bundleID = "com.example.app",
                    std::optional<BundleTraits> traits = BundleTraits{})
{
    AppBundleInfo app;
    app.path = "/Applications/App.app";
    app.name = "App";
    app.bundleID = std::move(bundleID);
    app.version = "1.0";
    app.archClass = archClass;
    app.traits = std::move(traits);
    return app;
}

// The one entry has no version range, so it applies to any version of the app.
CompatDatabase databaseWith(Status status, std::optional<std::string> note = std::nullopt)
{
    CompatDatabase db;
    db.apps.push_back({"com.example.app", "App", std::nullopt, status, std::move(note), "https://vendor.example", "recipe-1"});
    return db;
}

TEST(CompatAssessorTest, VerdictRulesInOrder)
{
    const CompatDatabase none;
    const BundleTraits drivers{true, false, false, {"A.kext", "B.dext"}};
    const BundleTraits both{true, true, true, {}};
    const BundleTraits openCLStore{false, true, true, {}};
    const BundleTraits store{false, false, true, {}};

    // A 32-bit app gets wontRun even though the database says works, so the architecture rule
    // comes before the database.
    const auto legacy = CompatAssessor::verdict(appOf(ArchClass::legacy32bit), databaseWith(Status::works));
    EXPECT_EQ(legacy, (CompatVerdict{Status::wontRun, "32-bit only",
                                     "32-bit apps haven’t run on macOS since 10.15 — also not in the virtual Mac.", false,
                                     std::nullopt, std::nullopt, Source::heuristic}));

    // The database beats traits: this app bundles drivers, yet the entry's status, note, vendor
    // URL and recipe pass straight through, and the short note also serves as the reason.
    const auto fromDb = CompatAssessor::verdict(appOf(ArchClass::intelOnly, "com.example.app", drivers),
                                                databaseWith(Status::limited, "Sound is choppy"));
    EXPECT_EQ(fromDb, (CompatVerdict{Status::limited, "Sound is choppy", "Sound is choppy", false, "https://vendor.example",
                                     "recipe-1", Source::database}));

    const auto driverVerdict = CompatAssessor::verdict(appOf(ArchClass::intelOnly, "com.example.app", drivers), none);
    EXPECT_EQ(driverVerdict.status, Status::wontRun);
    EXPECT_EQ(driverVerdict.reason, "drivers");
    // Without a database entry the driver list decides, and its names are joined with a comma and
    // a space into the note.
    EXPECT_EQ(driverVerdict.note,
              "Bundles A.kext, B.dext. Drivers aren’t supported: the virtual Mac can’t drive this Mac’s hardware.");

    // With all three flags set the OpenGL reason wins, which puts OpenGL ahead of OpenCL and both
    // ahead of the App Store rule; of the verdicts shown, this one is marked likely.
    const auto graphics = CompatAssessor::verdict(appOf(ArchClass::intelOnly, "x", both), none);
    EXPECT_EQ(graphics, (CompatVerdict{Status::limited, "may not draw · OpenGL",
                                       "Links OpenGL, which the virtual Mac’s graphics don’t provide. It may start but some "
                                       "drawing may fail — try it.",
                                       true, std::nullopt, std::nullopt, Source::heuristic}));
    EXPECT_EQ(CompatAssessor::verdict(appOf(ArchClass::intelOnly, "x", openCLStore), none).reason, "may not draw · OpenCL");

    // With no bundle ID the database entry can't match, so the App Store flag decides.
    const auto appStore = CompatAssessor::verdict(appOf(ArchClass::intelOnly, std::nullopt, store), databaseWith(Status::works));
    EXPECT_EQ(appStore.reason, "App Store app");
    EXPECT_FALSE(appStore.likely);

    // Missing traits give the default verdict outright, while empty traits with no entry leave the
    // source at none.
    EXPECT_EQ(CompatAssessor::verdict(appOf(ArchClass::intelOnly, "x", std::nullopt), none), CompatVerdict{});
    EXPECT_EQ(CompatAssessor::verdict(appOf(ArchClass::intelOnly), none).source, Source::none);
}

TEST(CompatAssessorTest, ReasonIsTheNoteWhenShorterThan27Characters)
{
    const std::string n26(26, 'n');
    const std::string n27(27, 'n');
    const std::string accents = "Café ü " + std::string(19, 'x'); // 26 characters, more bytes
    struct Case {
        std::optional<std::string> note;
        std::optional<std::string> reason;
    };
    // Rows pair a note with the reason it should yield: 26 characters pass, 27 give no reason, the
    // accented note is counted in characters rather than bytes, and an empty note yields an empty
    // reason rather than none.
    const Case cases[] = {{n26, n26}, {n27, std::nullopt}, {accents, accents}, {std::nullopt, std::nullopt}, {"", ""}};
    for (const auto& c : cases) {
        const auto verdict = CompatAssessor::verdict(appOf(ArchClass::intelOnly), databaseWith(Status::works, c.note));
        EXPECT_EQ(verdict.reason, c.reason);
        EXPECT_EQ(verdict.note, c.note);
        EXPECT_EQ(verdict.source, Source::database);
    }
}

TEST(CompatAssessorTest, GroupsAndPreselection)
{
    struct Case {
        ArchClass archClass;
        Status status;
        CompatGroup group;
    };
    // Only Intel-only apps depend on the status; universal and Apple silicon apps are fine and
    // 32-bit apps won't run whatever the status says, while an unknown class lands in other.
    const Case cases[] = {
        {ArchClass::intelOnly, Status::works, CompatGroup::needsAmbrel},
        {ArchClass::intelOnly, Status::limited, CompatGroup::needsAmbrel},
        {ArchClass::intelOnly, Status::untested, CompatGroup::needsAmbrel},
        {ArchClass::intelOnly, Status::wontRun, CompatGroup::wontRun},
        {ArchClass::intelOnly, Status::nativeAvailable, CompatGroup::updateInstead},
        {ArchClass::universal, Status::wontRun, CompatGroup::alreadyFine},
        {ArchClass::appleSilicon, Status::nativeAvailable, CompatGroup::alreadyFine},
        {ArchClass::legacy32bit, Status::works, CompatGroup::wontRun},
        {ArchClass::unknown, Status::works, CompatGroup::other},
    };
    for (const auto& c : cases) {
        CompatVerdict verdict;
        verdict.status = c.status;
        EXPECT_EQ(CompatAssessor::group(appOf(c.archClass), verdict), c.group);
    }
    // A universal app with a database entry keeps the database's status and its class's group.
    const auto universal = appOf(ArchClass::universal);
    const auto verdict = CompatAssessor::verdict(universal, databaseWith(Status::wontRun));
    EXPECT_EQ(verdict.status, Status::wontRun);
    EXPECT_EQ(CompatAssessor::group(universal, verdict), CompatGroup::alreadyFine);

    // Preselection is true for exactly one group, the one that Intel-only apps with works, limited
    // or untested status fall into.
    for (const CompatGroup group : CompatGroups::all)
        EXPECT_EQ(CompatAssessor::preselect(group), group == CompatGroup::needsAmbrel);
    EXPECT_EQ(CompatGroups::fromRaw("updateInstead"), CompatGroup::updateInstead);
    // fromRaw matches raw names exactly, so a capitalised name is not found.
    EXPECT_EQ(CompatGroups::fromRaw("Other"), std::nullopt);
}

TEST(CompatAssessorTest, TextsAreLocalized)
{
    EXPECT_EQ(CompatGroups::title(CompatGroup::other), "Not an app Ambrel can read");
    EXPECT_EQ(CompatGroups::subtitle(CompatGroup::updateInstead),
              "A version for Apple silicon exists — updating is better than keeping this one.");
    // The language is global, so the test sets it back to English at the end; EXPECT failures
    // don't stop the test, so the reset still runs after one of them.
    Localization::setLanguage("de");
    EXPECT_EQ(CompatGroups::title(CompatGroup::needsAmbrel), "Braucht Ambrel");
    // Passing {} as the database gives an empty one, so the OpenCL trait decides and its reason
    // comes back in German.
    const auto graphics = CompatAssessor::verdict(appOf(ArchClass::intelOnly, "x", BundleTraits{false, true, false, {}}), {});
    EXPECT_EQ(graphics.reason, "zeichnet evtl. nicht · OpenCL");
    Localization::setLanguage("en");
}

} // namespace
} // namespace amb
