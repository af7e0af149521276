/*
 * Tests GuestAppCatalog against a real temporary folder of app bundles and a fake workspace,
 * checking how it lists apps, picks the app to launch and admits documents. CatalogFixture builds
 * the bundles, an app reached through a symlink, a second symlinked path to the apps folder and
 * two shared documents. It injects a pause function that records each wait instead of sleeping, so
 * tests can count the waits and create files between them. launch() runs the catalog coroutine to
 * completion, and refusal() turns a thrown Error into its description. Table cases build a fresh
 * fixture each, so opened and pauses start empty.
 */
#include "AwaitTask.h"

#include "AmbAgent/Apps/GuestAppCatalog.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbStream/Transport/ControlError.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers a set snapshot and records what it was asked to open.
struct FakeAppWorkspace : AppWorkspace {
    // Snapshot that runningApplications returns on every call.
    std::vector<RunningApp> running;
    // Each open call's app path and document list, in call order.
    std::vector<std::pair<std::string, std::vector<std::string>>> opened;
    // What open answers: pid 4242, no path, and an identifier unlike any test bundle's.
    RunningApp answer {4242, std::nullopt, "com.example.opened"};

    std::vector<RunningApp> runningApplications() override { return running; }
    QCoro::Task<RunningApp> open(std::string appPath, std::vector<std::string> documents) override
    {
        opened.emplace_back(appPath, documents);
        co_return answer;
    }
    std::optional<std::string> bundlePath(std::int32_t) override { return std::nullopt; }
    void terminate(std::int32_t) override {}
};

// Writes an .app bundle whose plist names the executable App and the given version, adding
// CFBundleIdentifier only when bundleID is set; that is how NoID.app ends up with no identifier.
fs::path makeBundle(const fs::path& bundle, std::optional<std::string> bundleID, std::string version = "1.0")
{
    std::map<std::string, std::string> keys {{"CFBundleExecutable", "App"}, {"CFBundleShortVersionString", version}};
    if (bundleID)
        keys["CFBundleIdentifier"] = *bundleID;
    return test::makeApp(bundle, test::xmlPlist(keys), "App", Bytes {'#', '!'});
}

struct CatalogFixture {
    test::TempFolder temp;
    fs::path apps = temp / "Applications";
    fs::path share = temp / "Shared";
    std::shared_ptr<FakeAppWorkspace> workspace = std::make_shared<FakeAppWorkspace>();
    std::vector<std::chrono::milliseconds> pauses;
    // Runs at each pause, with the number of pauses so far.
    std::function<void(std::size_t)> onPause = [](std::size_t) {};
    // Stands in for the catalog's waiting: it records the span, calls onPause with the new count
    // and finishes at once, so no test really sleeps.
    GuestAppCatalog catalog {workspace, [this](std::chrono::milliseconds span) -> QCoro::Task<void> {
                                 pauses.push_back(span);
                                 onPause(pauses.size());
                                 co_return;
                             }};

    // Beta gets version 2.0 and the rest 1.0. Deep sits one folder down, .Hidden's name starts
    // with a dot, Linked lives outside and is reached through a symlink, and apps-link is a second
    // path to the whole apps folder.
    CatalogFixture()
    {
        makeBundle(apps / "Beta.app", "com.example.beta", "2.0");
        makeBundle(apps / "alpha.app", "com.example.alpha");
        makeBundle(apps / "NoID.app", std::nullopt);
        makeBundle(apps / "Utilities/Deep.app", "com.example.deep");
        makeBundle(apps / ".Hidden.app", "com.example.hidden");
        makeBundle(temp / "Elsewhere/Linked.app", "com.example.linked");
        fs::create_symlink(temp / "Elsewhere/Linked.app", apps / "Linked.app");
        fs::create_symlink(apps, temp / "apps-link");
        test::writeFile(share / "doc1.txt", "1");
        test::writeFile(share / "doc2.txt", "2");
    }

    LaunchResult launch(LaunchRequest request)
    {
        // The share is the only open root, with no exclusions and system lookup allowed; an Error
        // the launch throws reaches the caller, which refusal relies on.
        return test::awaitTask(catalog.launch(std::move(request), apps.string(), {share.string()}, {}, true));
    }
    // The launch's error text, or "launched".
    std::string refusal(LaunchRequest request)
    {
        try {
            launch(std::move(request));
        } catch (const Error& error) {
            return error.description();
        }
        return "launched";
    }
};

TEST(GuestAppCatalog, ListsTheFolderTopLevelAppsByNameWithTheirRunningState)
{
    CatalogFixture f;
    const std::string apps = f.apps.string();
    f.workspace->running = {
        {5, (f.temp / "Other/Beta.app").string(), "com.example.beta"},
        {6, std::nullopt, std::nullopt},
        {7, apps + "/alpha.app", "com.example.alpha"},
        {8, apps + "/alpha.app", "com.example.alpha"},
        {9, (f.temp / "Other/Beta.app").string(), std::nullopt},
        {10, (f.temp / "apps-link/NoID.app").string(), std::nullopt},
    };
    const std::vector<GuestApp> expected {
        {"com.example.alpha", "alpha", apps + "/alpha.app", "1.0", true, 7},
        {"com.example.beta", "Beta", apps + "/Beta.app", "2.0", true, 5},
        {"", "NoID", apps + "/NoID.app", "1.0", true, 10},
    };
    // Only top-level bundles are listed, with Deep, .Hidden and the symlinked Linked.app left out.
    // alpha precedes Beta, so the order is not plain byte order. Beta matches pid 5 by identifier
    // although its path differs, while pid 9 has neither the path nor an identifier. alpha takes
    // the first of pids 7 and 8. NoID matches pid 10 by a path through apps-link, and pid 6, with
    // neither field, matches nothing.
    EXPECT_EQ(f.catalog.list(apps), expected);

    // Nothing runs: no process ids; an app without an identifier never matches one without either.
    f.workspace->running = {{11, std::nullopt, std::nullopt}};
    for (const GuestApp& app : f.catalog.list(apps)) {
        EXPECT_FALSE(app.running) << app.name;
        EXPECT_FALSE(app.pid) << app.name;
    }
    // A missing folder lists nothing instead of throwing.
    EXPECT_TRUE(f.catalog.list((f.temp / "missing").string()).empty());
}

TEST(GuestAppCatalog, ChoosesTheAppByPathOrBundleIdentifier)
{
    const std::string missing = "no app with bundle id ";
    struct Case {
        const char* name;
        LaunchRequest request;
        std::string outcome; // the opened bundle below the apps folder, or the error text
    };
    // A given path wins over a bundle id, is normalized ("Utilities/../Beta.app/." opens Beta.app)
    // and need not exist, but must end in lowercase .app below the apps folder. Identifiers match
    // exactly and only among top-level apps, and an empty one picks NoID.app, the bundle that has
    // none.
    const std::vector<Case> cases {
        {"path", {std::nullopt, "%/Beta.app", {}}, "Beta.app"},
        {"path in a sub-folder", {std::nullopt, "%/Utilities/Deep.app", {}}, "Utilities/Deep.app"},
        {"path with dots inside", {std::nullopt, "%/Utilities/../Beta.app/.", {}}, "Beta.app"},
        {"path wins over bundle id", {"com.example.alpha", "%/Beta.app", {}}, "Beta.app"},
        {"path of a missing bundle", {std::nullopt, "%/Gone.app", {}}, "Gone.app"},
        {"the apps folder", {std::nullopt, "%", {}}, "forbidden: can only launch apps from %"},
        {"leaving through dot-dot", {std::nullopt, "%/../Elsewhere/Linked.app", {}}, "forbidden: can only launch apps from %"},
        {"capital extension", {std::nullopt, "%/Beta.APP", {}}, "forbidden: can only launch apps from %"},
        {"no extension", {std::nullopt, "%/Beta", {}}, "forbidden: can only launch apps from %"},
        {"bundle id", {"com.example.beta", std::nullopt, {}}, "Beta.app"},
        {"bundle id is case-sensitive", {"com.example.BETA", std::nullopt, {}}, "notFound: " + missing + "com.example.BETA"},
        {"bundle id of a sub-folder app", {"com.example.deep", std::nullopt, {}}, "notFound: " + missing + "com.example.deep"},
        {"empty bundle id", {"", std::nullopt, {}}, "NoID.app"},
        {"neither", {std::nullopt, std::nullopt, {}}, "badRequest: launchApp needs a path or bundle id"},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so opens and pauses from one case cannot leak into the
        // next.
        CatalogFixture f;
        const std::string apps = f.apps.string();
        LaunchRequest request = c.request;
        // Only paths are substituted; the bundle ids contain no "%".
        if (request.path)
            request.path = std::regex_replace(*request.path, std::regex("%"), apps);
        // The expected text gets the same substitution, so error texts naming the apps folder
        // compare exactly.
        const std::string expected = std::regex_replace(c.outcome, std::regex("%"), apps);
        const std::string outcome = f.refusal(request);
        // On success exactly one open must have happened, at the apps folder joined with the
        // expected relative bundle path.
        if (outcome == "launched") {
            ASSERT_EQ(f.workspace->opened.size(), 1u) << c.name;
            EXPECT_EQ(f.workspace->opened[0].first, apps + "/" + expected) << c.name;
        } else {
            EXPECT_EQ(outcome, expected) << c.name;
            EXPECT_TRUE(f.workspace->opened.empty()) << c.name;
        }
        // A bad choice fails before any waiting.
        EXPECT_TRUE(f.pauses.empty()) << c.name;
    }
}

TEST(GuestAppCatalog, AnswersTheOpenedAppsIdentifierElseTheRequested)
{
    CatalogFixture f;
    const std::string beta = (f.apps / "Beta.app").string();
    // The opened app reported its own identifier, so it is answered instead of the requested one;
    // pid 4242 is the fake's answer.
    EXPECT_EQ(f.launch({"com.example.x", beta, {}}), (LaunchResult {"com.example.opened", 4242}));
    // The opened app now has no identifier, so the requested one is answered, or "" when none was
    // requested; pid 77 comes from the opened app either way.
    f.workspace->answer = {77, beta, std::nullopt};
    EXPECT_EQ(f.launch({"com.example.x", beta, {}}), (LaunchResult {"com.example.x", 77}));
    EXPECT_EQ(f.launch({std::nullopt, beta, {}}), (LaunchResult {"", 77}));
}

TEST(GuestAppCatalog, HandsTheAdmittedDocumentsInRequestOrder)
{
    CatalogFixture f;
    fs::create_symlink(f.share / "doc1.txt", f.share / "link");
    const std::string share = f.share.string();
    // link points at doc1.txt, and "./doc2.txt" names doc2.txt again.
    f.launch({"com.example.beta", std::nullopt, {share + "/doc2.txt", share + "/link", share + "/./doc2.txt"}});
    ASSERT_EQ(f.workspace->opened.size(), 1u);
    // Request order is kept, the link is replaced by its target, the dot segment is dropped and
    // the repeat is kept.
    EXPECT_EQ(f.workspace->opened[0].second,
              (std::vector<std::string> {share + "/doc2.txt", share + "/doc1.txt", share + "/doc2.txt"}));
    // Every document already exists, so there is no wait.
    EXPECT_TRUE(f.pauses.empty());
}

TEST(GuestAppCatalog, RefusesTheLaunchAtTheFirstRefusedDocumentAfterWaitingForAll)
{
    CatalogFixture f;
    const std::string share = f.share.string();
    const std::string outside = (f.temp / "outside.txt").string();
    test::writeFile(outside, "x");
    // relative.txt is the one named, although outside.txt, also outside the share, is refused
    // later in the list; nothing is opened.
    EXPECT_EQ(f.refusal({"com.example.beta", std::nullopt,
                         {share + "/doc1.txt", "relative.txt", outside, share + "/missing.txt"}}),
              "forbidden: file outside the shared folders: relative.txt");
    EXPECT_TRUE(f.workspace->opened.empty());
    // The relative path and the missing document were each waited for in full.
    EXPECT_EQ(f.pauses, std::vector<std::chrono::milliseconds>(2 * GuestAppCatalog::documentChecks, 100ms));
}

TEST(GuestAppCatalog, WaitsForADocumentUntilItShowsUp)
{
    CatalogFixture f;
    const fs::path late = f.share / "late.txt";
    // Creates late.txt right after the third pause, so its wait ends early.
    f.onPause = [&](std::size_t count) {
        if (count == 3)
            test::writeFile(late, "late");
    };
    f.launch({"com.example.beta", std::nullopt, {late.string(), (f.share / "never.txt").string()}});
    // Three pauses for late.txt plus the full documentChecks for never.txt.
    EXPECT_EQ(f.pauses.size(), 3u + GuestAppCatalog::documentChecks);
    ASSERT_EQ(f.workspace->opened.size(), 1u);
    // A document that never came is still handed over by its path inside the share.
    EXPECT_EQ(f.workspace->opened[0].second, (std::vector<std::string> {late.string(), (f.share / "never.txt").string()}));
}

TEST(GuestAppCatalog, FindsBundleIdentifiersOnlyInTheAppsFolder)
{
    CatalogFixture f;
    // Allowed by the caller, yet an app outside the apps folder is never looked up.
    EXPECT_EQ(f.refusal({"com.example.linked", std::nullopt, {}}), "notFound: no app with bundle id com.example.linked");
    // .Hidden.app sits at the top of the apps folder, yet its identifier is not found either,
    // matching its absence from list().
    EXPECT_EQ(f.refusal({"com.example.hidden", std::nullopt, {}}), "notFound: no app with bundle id com.example.hidden");
}

} // namespace
} // namespace amb
