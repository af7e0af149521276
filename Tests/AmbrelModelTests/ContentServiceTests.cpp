/*
 * Exercises the content service and the daily online pass against a local HTTPS server that serves
 * files from a temporary folder. A ContentSigner plays the publisher: it signs manifests and the
 * feed, and tests write offer JSON and payload files that the server then serves.
 * ContentServiceTest checks offer() and download() directly against each manifest failure kind.
 * DailyPassTest builds an AppModel through SetupFixture with a virtual clock that it moves by
 * whole days, and it checks caching, fall-back and the once-a-day marks kept in the defaults
 * store. GuestToolsUpdateTest extends that fixture to check that guest tools are staged into a
 * machine's shared folder.
 */
#include "BetaFixture.h"
#include "ContentSigner.h"
#include "SetupFixture.h"

#include "AmbCore/Support/Folders.h"
#include "Ambrel/App/ContentDownloads.h"
#include "Ambrel/App/ContentProblem.h"
#include "Support/TempFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// The test's fixed "current" time in Unix seconds. Every manifest's iat and every offer's
// expiresAt is set relative to it, and DailyPassTest moves the virtual clock here.
constexpr std::int64_t now = 1'800'000'000;

// Runs the action and returns the kind of the ContentProblem it throws, or nullopt if it returns
// normally. Any other exception passes through to the test.
std::optional<ContentProblem::Kind> problemOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ContentProblem& problem) {
        return problem.kind();
    }
    return std::nullopt;
}

// Members initialize in declaration order: the server serves the temporary folder, and the service
// is built from the server and signer, so this order must be kept.
class ContentServiceTest : public testing::Test {
protected:
    TempFolder files;
    LocalHttpsServer server {files.path()};
    ContentSigner signer;
    ContentFileService service = serviceFor(server, signer);

    // Offers `bytes` as recipes under the manifest given, the file served as `served`.
    void offer(const std::string& manifest, const std::string& bytes, const std::string& served,
               const std::string& url = {}, const std::string& kind = "recipes")
    {
        // The served bytes may differ from the bytes the offer describes, which is how the
        // checksum and size cases are made.
        writeText(files.path() / "recipes-1.bin", served);
        // Size and sha256 describe `bytes`, not `served`. The offer expires an hour after `now`,
        // and its URL defaults to the served file on this server.
        const nlohmann::json offer = {{"kind", kind},
                                      {"version", "2.10"},
                                      {"filename", "recipes-1.bin"},
                                      {"size", static_cast<std::int64_t>(bytes.size())},
                                      {"sha256", sha256Hex(bytes)},
                                      {"url", url.empty() ? server.url("/files/recipes-1.bin") : url},
                                      {"expiresAt", now + 3600},
                                      {"manifest", manifest}};
        writeText(files.path() / "offer-recipes.json", offer.dump());
    }
};

// Each row changes exactly one thing about an otherwise good manifest, offer or file. A row
// expects either success, with the downloaded bytes equal to the original, or the single
// ContentProblem kind that this change must cause.
TEST_F(ContentServiceTest, EachManifestAndFileIsTrustedOnlyWhenEveryCheckHolds)
{
    const std::string bytes = "recipes, version 2.10\n";
    const nlohmann::json good = signer.payload("recipes", "recipes-1.bin", "2.10", bytes, now - 60);
    ContentSigner stranger;
    // Flips one base64url character: index 3 lies inside the payload, and dot + 4 lies inside the
    // signature part. Swapping 'A' and 'B' guarantees the character actually changes.
    auto tampered = [&](std::string manifest, bool payload) {
        const auto dot = manifest.find('.');
        std::string& part = manifest;
        const std::size_t at = payload ? 3 : dot + 4;
        part[at] = part[at] == 'A' ? 'B' : 'A';
        return manifest;
    };
    auto otherPayload = good;
    otherPayload["version"] = "9.0";
    // This manifest pairs a payload whose version was changed to "9.0" with the signature of the
    // good payload, so only the signature check can catch it.
    const std::string forged = base64Url(otherPayload.dump()) + signer.manifest(good).substr(signer.manifest(good).find('.'));
    struct Case {
        const char* name;
        std::string manifest;
        std::string served;
        std::string url;
        std::optional<ContentProblem::Kind> expected;
        std::string offered = {};
    };
    // One byte larger than the recipes cap. The case that uses it also lists it in its offer, so
    // its size and checksum match and only the cap can refuse it.
    const std::string huge(ContentFileService::sizeCap("recipes") + 1, 'r');
    const Case cases[] = {
        {"good", signer.manifest(good), bytes, {}, std::nullopt},
        {"tampered JSON", forged, bytes, {}, ContentProblem::Kind::badSignature},
        {"tampered signature", tampered(signer.manifest(good), false), bytes, {}, ContentProblem::Kind::badSignature},
        {"unknown key", stranger.manifest(good), bytes, {}, ContentProblem::Kind::badSignature},
        {"not yet valid", signer.manifest(signer.payload("recipes", "recipes-1.bin", "2.10", bytes, now + 60)), bytes, {},
         ContentProblem::Kind::notYetValid},
        {"wrong kind", signer.manifest(signer.payload("launch-profiles", "recipes-1.bin", "2.10", bytes, now)), bytes,
         {}, ContentProblem::Kind::wrongKind},
        {"not base64", "not a manifest", bytes, {}, ContentProblem::Kind::malformed},
        {"another host", signer.manifest(good), bytes, server.url("/files/recipes-1.bin", "localhost"),
         ContentProblem::Kind::badURL},
        {"checksum", signer.manifest(good), "recipes, version 2.1X\n", {}, ContentProblem::Kind::checksum},
        {"size", signer.manifest(good), bytes + "and more", {}, ContentProblem::Kind::size},
        {"over the kind's cap", signer.manifest(signer.payload("recipes", "recipes-1.bin", "2.10", huge, now)), huge, {},
         ContentProblem::Kind::size, huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `offered` is set only for the over-the-cap row. Every other row offers the standard
        // bytes.
        offer(c.manifest, c.offered.empty() ? bytes : c.offered, c.served, c.url);
        std::vector<std::uint8_t> received;
        const auto problem = problemOf([&] {
            // A manifest that passes reports version "2.10", and download() then checks the file
            // against the offer and the manifest.
            const auto [offered, manifest] = service.offer("recipes", now);
            EXPECT_EQ(manifest.version, "2.10");
            received = service.download(offered, manifest);
        });
        EXPECT_EQ(problem, c.expected);
        // Received bytes are only meaningful when no problem was expected.
        if (!c.expected) {
            EXPECT_EQ(std::string(received.begin(), received.end()), bytes);
        }
    }
}

// An offer that the server does not have raises ContentServiceError::notAvailable rather than a
// ContentProblem.
TEST_F(ContentServiceTest, NothingOfferedIsNotAvailable)
{
    try {
        service.offer("guest-tools", now);
        FAIL() << "an offer without a file";
    } catch (const ContentServiceError& error) {
        EXPECT_EQ(error.code(), ContentServiceError::notAvailable);
    }
}

// due() keeps a mark per kind under "amb-files-checked-<kind>", holding the time of the last check
// in IsoDate form. At 86399 seconds past the mark, the check is not due and the mark stays. At
// 86400 seconds it is due, and the mark moves forward. A mark later than the given time, or a mark
// stored with the wrong type, counts as due at once.
TEST(DueTest, OnceADayAndAMarkInTheFutureIsDueAtOnce)
{
    TempFolder folder;
    DefaultsStore defaults(folder.path() / "defaults.json");
    const Timestamp start = Timestamp {} + std::chrono::seconds(now);
    EXPECT_TRUE(ContentDownloads::due("recipes", start, defaults));
    EXPECT_EQ(defaults.string("amb-files-checked-recipes"), IsoDate::format(start));
    EXPECT_FALSE(ContentDownloads::due("recipes", start + std::chrono::seconds(86399), defaults));
    EXPECT_EQ(defaults.string("amb-files-checked-recipes"), IsoDate::format(start));
    EXPECT_TRUE(ContentDownloads::due("recipes", start + std::chrono::seconds(86400), defaults));
    EXPECT_EQ(defaults.string("amb-files-checked-recipes"), IsoDate::format(start + std::chrono::seconds(86400)));
    // Other kinds keep their own marks.
    EXPECT_TRUE(ContentDownloads::due("launch-profiles", start, defaults));
    // The clock was set back.
    EXPECT_TRUE(ContentDownloads::due("recipes", start, defaults));
    // An integer instead of a date string is not a readable mark.
    defaults.set("amb-files-checked-recipes", 42);
    EXPECT_TRUE(ContentDownloads::due("recipes", start, defaults));
}

// The daily pass against the local server: content files, then the feed, as the model runs it.
class DailyPassTest : public testing::Test {
protected:
    SetupFixture fixture;
    TempFolder files;
    LocalHttpsServer server {files.path()};
    ContentSigner signer;
    std::shared_ptr<AppModel> model;

    // Moves the virtual clock to `now`, so that manifests and offers line up with it. It then
    // points the content service, the feed URL and the CA bundle at the local server, and it
    // writes the built-in compatibility file that the model falls back to.
    DailyPassTest()
    {
        fixture.clock->advance(std::chrono::duration_cast<std::chrono::milliseconds>(
            Timestamp {} + std::chrono::seconds(now) - fixture.clock->now()));
        fixture.content = std::make_shared<const ContentFileService>(serviceFor(server, signer));
        fixture.feedURL = server.url("/files/compat-v1.json");
        fixture.caBundle = server.certificate();
        writeText(fixture.root / "share/ambrel/compat.json", R"({"schema": 1, "updated": "2026-01", "apps": []})");
    }
    // The signature is served from a ".header" file next to the feed. It is removed first so that
    // a signature from an earlier call cannot linger when none is given.
    void serveFeed(const std::string& body, const std::optional<std::string>& signature)
    {
        writeText(files.path() / "compat-v1.json", body);
        fs::remove(files.path() / "compat-v1.json.header");
        if (signature)
            writeText(files.path() / "compat-v1.json.header", *signature);
    }
    void offerRecipes(const std::string& bytes, const std::string& version)
    {
        writeText(files.path() / "recipes.bin", bytes);
        const std::string manifest = signer.manifest(signer.payload("recipes", "recipes.bin", version, bytes, now - 10));
        const nlohmann::json offer = {{"kind", "recipes"},           {"version", version},
                                      {"filename", "recipes.bin"},    {"size", static_cast<std::int64_t>(bytes.size())},
                                      {"sha256", sha256Hex(bytes)},   {"url", server.url("/files/recipes.bin")},
                                      {"expiresAt", now + 3600},      {"manifest", manifest}};
        writeText(files.path() / "offer-recipes.json", offer.dump());
    }
    // Counts how many times the server was asked for exactly this path.
    std::size_t requests(const std::string& path) const
    {
        const auto all = server.requests();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
    }
    fs::path cache() const { return Folders::applicationSupport() / "Ambrel"; }
    void nextDay() { fixture.clock->advance(std::chrono::hours(24)); }
};

// A signed feed replaces the built-in database and is cached. A restart then verifies and uses the
// cached copy. Each refused feed afterwards leads back to the built-in database without touching
// the cache.
TEST_F(DailyPassTest, TheFeedIsFetchedVerifiedCachedAndUsedAndADayWithoutItReturnsToTheBuiltInOne)
{
    const std::string feed = "{\"schema\": 1, \"updated\": \"2026-03\", \"apps\": []}\n";
    serveFeed(feed, signer.signature(feed));
    model = fixture.make();
    // Before any online pass, the model uses the built-in database.
    ASSERT_EQ(model->compat->updated, "2026-01");
    await(model->refreshOnlineData());
    EXPECT_EQ(model->compat->updated, "2026-03");
    ASSERT_FALSE(model->log->empty());
    EXPECT_EQ(model->log->back(), "Compatibility database updated (2026-03).");
    EXPECT_EQ(readText(cache() / "compat-feed.json"), feed);

    // The cached copy, which ends in a line end, verifies at the next start.
    const auto restarted = fixture.make();
    EXPECT_EQ(restarted->compat->updated, "2026-03");

    // A refused day: bad signature, no signature, a body over the cap, then no feed at all (status 404).
    for (const auto& [body, signature] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             {feed, signer.signature("something else")}, {feed, std::nullopt},
             {std::string(5'242'881, ' '), signer.signature(std::string(5'242'881, ' '))}, {"", std::nullopt}}) {
        serveFeed(body, signature);
        if (body.empty())
            fs::remove(files.path() / "compat-v1.json");
        // The model is set back to the cached feed's database before each pass, so the expectation
        // of the built-in one shows the fall-back itself.
        model->compat.set(restarted->compat.get());
        await(model->refreshOnlineData());
        EXPECT_EQ(model->compat->updated, "2026-01");
        EXPECT_EQ(model->log->back(), "Compatibility database updated (2026-01).");
        // The cached copy stays as it was.
        EXPECT_EQ(readText(cache() / "compat-feed.json"), feed);
    }
}

// The content pass asks for an offer at most once a day. It downloads a file only when the offer
// is newer than a cache that still verifies, and it never writes a file that fails its manifest.
TEST_F(DailyPassTest, ContentFilesMoveForwardOnceADayAndAWrongFileIsNeverCached)
{
    serveFeed("{}", std::nullopt);
    model = fixture.make();
    offerRecipes("recipes 2.9", "2.9");
    await(model->contentDownloads()->refreshContent());
    EXPECT_EQ(readText(cache() / "recipes.data"), "recipes 2.9");
    EXPECT_EQ(model->contentDownloads()->cachedVersion("recipes"), "2.9");
    // The first pass asks once and writes the file, along with enough to report its version.
    EXPECT_EQ(requests("/files/offer-recipes.json"), 1u);
    // The same day: not asked again.
    await(model->contentDownloads()->refreshContent());
    EXPECT_EQ(requests("/files/offer-recipes.json"), 1u);

    // The next day the same version is offered: nothing is downloaded.
    nextDay();
    await(model->contentDownloads()->refreshContent());
    // The offer is asked for again the next day, but the file itself is not fetched a second time.
    EXPECT_EQ(requests("/files/offer-recipes.json"), 2u);
    EXPECT_EQ(requests("/files/recipes.bin"), 1u);

    // 2.10 is newer than 2.9.
    nextDay();
    offerRecipes("recipes 2.10", "2.10");
    await(model->contentDownloads()->refreshContent());
    EXPECT_EQ(readText(cache() / "recipes.data"), "recipes 2.10");

    // A cached file whose bytes changed counts as none, so the same version comes again.
    writeText(cache() / "recipes.data", "recipes 2.1X");
    // cachedVersion re-checks the cached bytes, so edited bytes report no version, and the next
    // day's offer of 2.10 is downloaded again.
    EXPECT_FALSE(model->contentDownloads()->cachedVersion("recipes"));
    nextDay();
    await(model->contentDownloads()->refreshContent());
    EXPECT_EQ(readText(cache() / "recipes.data"), "recipes 2.10");

    // A file that does not match its manifest is not written.
    nextDay();
    offerRecipes("recipes 3.0", "3.0");
    // The served file is changed after the offer and manifest were made, so the download fails its
    // check and the cached 2.10 file stays.
    writeText(files.path() / "recipes.bin", "recipes 3.X");
    await(model->contentDownloads()->refreshContent());
    EXPECT_EQ(readText(cache() / "recipes.data"), "recipes 2.10");
}

// refreshDaily runs one pass at once and then waits a day between passes. The loop stops once the
// model it was given is gone.
TEST_F(DailyPassTest, ThePassRunsAtLaunchAndThenEvery24HoursWhileTheModelLives)
{
    serveFeed("{}", std::nullopt);
    model = fixture.make();
    const Timestamp began = fixture.clock->now();
    // The Running handle's `done` flag reports when the loop has ended.
    const Running loop = start(AppModel::refreshDaily(model));
    // The virtual clock jumps to each waiting deadline: the second pass comes a day later.
    ASSERT_TRUE(spinUntil([&] { return requests("/files/compat-v1.json") >= 2u; }));
    EXPECT_GE(fixture.clock->now() - began, std::chrono::hours(24));
    // Gone with its model: the loop ends at its next wake-up.
    model.reset();
    ASSERT_TRUE(spinUntil([&] { return *loop.done; }));
}

// A preview model makes no request to the server and writes no check mark.
TEST_F(DailyPassTest, APreviewAsksNothingAndMarksNothing)
{
    fixture.preview = true;
    model = fixture.make();
    await(model->refreshOnlineData());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fixture.world().defaults->string("amb-files-checked-recipes"));
}

// Adds a guest-tools offer and a way to find staging files left in the temporary folder.
class GuestToolsUpdateTest : public DailyPassTest {
protected:
    void offerGuestTools(const std::string& bytes, const std::string& version)
    {
        writeText(files.path() / "tools.pkg", bytes);
        const std::string manifest = signer.manifest(signer.payload("guest-tools", "tools.pkg", version, bytes, now - 10));
        const nlohmann::json offer = {{"kind", "guest-tools"},      {"version", version},
                                      {"filename", "tools.pkg"},     {"size", static_cast<std::int64_t>(bytes.size())},
                                      {"sha256", sha256Hex(bytes)},  {"url", server.url("/files/tools.pkg")},
                                      {"expiresAt", now + 3600},     {"manifest", manifest}};
        writeText(files.path() / "offer-guest-tools.json", offer.dump());
    }
    // Entries in the temporary folder whose names start with "amb-gt-". After staging, none may
    // remain.
    std::vector<fs::path> leftovers() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(Folders::temporary()))
            if (entry.path().filename().string().starts_with("amb-gt-"))
                found.push_back(entry.path());
        return found;
    }
};

// Only an Apple Silicon host with a real backend leaves simulation. The next test shows that
// simulation never checks.
TEST_F(GuestToolsUpdateTest, NewerToolsAreStagedOnceADayWhileAnAgentIsConnected)
{
    fixture.host.isAppleSilicon = true;
    fixture.machine = std::make_shared<FakeBackend>(false);
    fixture.machine->shared = fixture.root / "Shared";
    fs::create_directories(fixture.machine->shared);
    offerGuestTools("tools 1.10", "1.10");
    model = fixture.make();
    ASSERT_FALSE(model->isSimulation.get());
    // Starting the session reaches the running phase, which begins the guest-tools check without
    // being asked.
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    // The running phase starts the check by itself.
    ASSERT_TRUE(spinUntil([&] { return model->guestToolsUpdate.get().has_value(); }));
    EXPECT_EQ(model->guestToolsUpdate.get(), "1.10");
    EXPECT_EQ(readText(fixture.machine->shared / "Ambrel Guest Tools.pkg"), "tools 1.10");
    EXPECT_EQ(model->log->back(), "Ambrel Guest Tools 1.10 staged in the shared folder.");
    EXPECT_TRUE(leftovers().empty());
    // The manifest is kept in the cache along with the staged file.
    EXPECT_TRUE(fs::exists(cache() / "Manifests/guest-tools.ambm"));
    // A second check on the same day makes no new request, because the daily mark is already set.
    await(model->checkGuestToolsUpdate());
    EXPECT_EQ(requests("/files/offer-guest-tools.json"), 1u);
    await(model->session()->stop(std::chrono::seconds(1)));
    // The agent-status refresh each start begins holds its model until the stopped link answers it.
    EXPECT_TRUE(spinUntil([&] { return model.use_count() == 1; }));

    // After a restart on the same day nothing is asked.
    const auto again = fixture.make();
    ASSERT_TRUE(await(again->session()->ensureStarted()));
    await(again->checkGuestToolsUpdate());
    EXPECT_EQ(requests("/files/offer-guest-tools.json"), 1u);
    EXPECT_FALSE(again->guestToolsUpdate.get());
    await(again->session()->stop(std::chrono::seconds(1)));
    EXPECT_TRUE(spinUntil([&] { return again.use_count() == 1; }));
}

// A checksum failure is logged with the problem's own description. Nothing is staged, and
// lastError stays empty.
TEST_F(GuestToolsUpdateTest, AFileThatFailsItsManifestIsNotStagedAndTheLogNamesTheProblem)
{
    fixture.host.isAppleSilicon = true;
    fixture.machine = std::make_shared<FakeBackend>(false);
    fixture.machine->shared = fixture.root / "Shared";
    offerGuestTools("tools 1.10", "1.10");
    writeText(files.path() / "tools.pkg", "tools 1.1X");
    model = fixture.make();
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    ASSERT_TRUE(spinUntil([&] { return !model->log->empty() && model->log->back().starts_with("Guest Tools"); }));
    EXPECT_EQ(model->log->back(), "Guest Tools update check: " + ContentProblem::checksum().description());
    EXPECT_FALSE(model->guestToolsUpdate.get());
    EXPECT_FALSE(fs::exists(fixture.machine->shared / "Ambrel Guest Tools.pkg"));
    EXPECT_FALSE(model->lastError.get());
    await(model->session()->stop(std::chrono::seconds(1)));
    EXPECT_TRUE(spinUntil([&] { return model.use_count() == 1; }));
}

// The default fixture runs in simulation, where the check sends no request and leaves no mark.
TEST_F(GuestToolsUpdateTest, SimulationNeverAsksAndEqualVersionsAreNotNewer)
{
    offerGuestTools("tools 1.4", "1.4");
    model = fixture.make();
    ASSERT_TRUE(await(model->session()->ensureStarted()));
    await(model->checkGuestToolsUpdate());
    EXPECT_EQ(requests("/files/offer-guest-tools.json"), 0u);
    EXPECT_FALSE(fixture.world().defaults->string("amb-files-checked-guest-tools"));
    await(model->session()->stop(std::chrono::seconds(1)));
    EXPECT_TRUE(spinUntil([&] { return model.use_count() == 1; }));

    // The argument is the version the offered 1.4 is compared with. "1.4.0" equals 1.4, so it is
    // not newer; "1.3.9" is older; and no version at all always counts as older.
    EXPECT_FALSE(await(model->contentDownloads()->newerGuestTools(std::string("1.4.0"))));
    EXPECT_TRUE(await(model->contentDownloads()->newerGuestTools(std::string("1.3.9"))));
    EXPECT_TRUE(await(model->contentDownloads()->newerGuestTools(std::nullopt)));
}

} // namespace
} // namespace amb::test
