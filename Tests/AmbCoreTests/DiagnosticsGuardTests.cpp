/*
 * Tests DiagnosticsGuard, which refuses diagnostic text and events that could reveal personal data
 * or break the schema. needles turns personal values such as user and computer names into
 * lowercase words to search for; checkString refuses text that looks like a path, address or file
 * name, or that contains a needle; check applies these rules to a whole JSON document, or to a
 * typed event along with the schema and time rules. personalValues and PersonalSource gather the
 * values from the environment, the account and the machine-info file, whose format prettyHostname
 * reads.
 */
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "DiagnosticsSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace amb {
namespace {

namespace G = DiagnosticsGuard;
using Kind = G::Problem::Kind;
using Texts = std::vector<std::string>;

// The kind of refusal, or nothing when the document passes.
std::optional<Kind> refusal(std::string_view data, const Texts& personal = {})
{
    try {
        // Any Problem becomes its kind; other exceptions pass through and fail the test.
        G::check(data, personal);
    } catch (const G::Problem& problem) {
        return problem.kind();
    }
    return std::nullopt;
}

TEST(DiagnosticsGuardNeedles, DeriveWordsFromPersonalValues)
{
    struct Case {
        std::string value;
        Texts needles;
    };
    // Words are lowercased and multi-word names are also joined, paths give their last part, short
    // words such as Jo, Ann and al give nothing alone, and accented words also appear with their
    // accents removed.
    const std::vector<Case> cases = {
        {"Test User", {"test", "testuser", "user"}},
        {"/home/tuser", {"tuser"}},
        {"/Users/tuser", {"tuser"}},
        {"Test's MacBook Pro", {"test"}},
        {"Mac mini", {}},
        {"tuser", {"tuser"}},
        {"al", {}},
        {"Jo Ann Li", {"joannli"}},
        {"ÉLODIE Dupré", {"dupre", "dupré", "elodie", "elodiedupre", "élodie", "élodiedupré"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::needles({c.value}).anywhere, c.needles) << c.value;
    // Needles from several values merge into one sorted list without duplicates.
    EXPECT_EQ(G::needles({"Test User", "tuser", "/home/tuser"}).anywhere, (Texts{"test", "testuser", "tuser", "user"}));
}

TEST(DiagnosticsGuardText, RefusesPathsAddressesNeedlesAndFileNames)
{
    const auto needles = G::needles({"Test User", "tuser", "/home/tuser"});
    struct Case {
        std::string text;
        std::optional<std::string> key;
        bool suspicious;
    };
    // Without a key, any slash, backslash, tilde, at sign or needle is suspicious; under errors a
    // file-name extension is refused, and bundleId accepts a dotted name that version refuses.
    const std::vector<Case> cases = {
        {"net.down", std::nullopt, false},
        {"a/b", std::nullopt, true},
        {"a\\b", std::nullopt, true},
        {"~x", std::nullopt, true},
        {"me@example", std::nullopt, true},
        {"TESTUSER", std::nullopt, true},
        {"com.tuser.app", "bundleId", true},
        {"export.pdf", "errors", true},
        {"pdf.export", "errors", false},
        {"archive.zip and more", "errors", true},
        {"archive.zipped", "errors", false},
        {"com.example.key", "bundleId", false},
        {"com.example.key", "version", true},
        {"Photo.HEIC", std::nullopt, true},
        {"com.example.homebudget", "bundleId", false},
    };
    for (const auto& c : cases) {
        bool refused = false;
        try {
            G::checkString(c.text, needles, c.key);
        } catch (const G::Problem& problem) {
            refused = true;
            EXPECT_EQ(problem.kind(), Kind::suspicious);
            EXPECT_EQ(problem.text(), c.text);
            // The problem's own text never repeats the value.
            EXPECT_EQ(problem.description().find(c.text), std::string::npos);
        }
        EXPECT_EQ(refused, c.suspicious) << c.text;
    }
    // Extensions match regardless of case, but text is not taken as one.
    EXPECT_TRUE(G::looksLikeFileName("notes.TXT"));
    EXPECT_FALSE(G::looksLikeFileName("notes.text"));
}

TEST(DiagnosticsGuardData, WalksEveryTextExceptFixedFormatParts)
{
    const Texts personal = {"tuser"};
    struct Case {
        const char* name;
        std::string data;
        std::optional<Kind> refused;
    };
    // Skipped are the top-level app object, mac, host and guest objects at any depth, batch,
    // consent, and a hash of 64 lowercase hex characters; any other value under hash is refused.
    const std::vector<Case> cases = {
        {"top-level app part is not walked", R"({"app":{"version":"1.0 \/ tuser"},"events":[]})", std::nullopt},
        {"app below the top is walked", R"({"events":[{"app":"a\/b"}]})", Kind::suspicious},
        {"slash in an event", R"({"events":[{"type":"app","version":"1\/2"}]})", Kind::suspicious},
        {"mac, host, guest at any depth", R"({"x":[{"mac":{"chip":"tuser\/"},"host":"~","guest":["@"]}]})",
         std::nullopt},
        {"batch, consent and hash",
         R"({"batch":"tuser","consent":{"version":"\/"},"e":[{"hash":")" + std::string(64, 'a') + R"("}]})",
         std::nullopt},
        {"hash not in its hex form", R"({"e":[{"hash":"@"}]})", Kind::suspicious},
        {"hash in upper case", R"({"e":[{"hash":")" + std::string(64, 'A') + R"("}]})", Kind::suspicious},
        {"hash of 32 bytes", R"({"e":[{"hash":")" + std::string(32, 'a') + R"("}]})", Kind::suspicious},
        {"hash as a number", R"({"e":[{"hash":12}]})", Kind::suspicious},
        {"needle in a list", R"(["ok", ["TUser"]])", Kind::suspicious},
        {"numbers and null", R"({"a":[1,true,null,2.5]})", std::nullopt},
        {"top-level text", R"("plain")", Kind::notJSON},
        {"not JSON", "{", Kind::notJSON},
        {"empty", "", Kind::notJSON},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.data, personal), c.refused) << c.name;

    // A well-formed document whose single string pushes it over the size limit is refused as
    // tooLarge rather than suspicious.
    std::string big = R"({"a":")" + std::string(65530, 'x') + R"("})";
    EXPECT_EQ(refusal(big), Kind::tooLarge);
    big = "{" + std::string(65537, ' '); // refused by size before parsing
    EXPECT_EQ(refusal(big), Kind::tooLarge);
}

TEST(DiagnosticsGuardEvent, ChecksSchemaRulesAndPrivacy)
{
    const std::int64_t now = test::diagnosticsNoon;
    const Texts personal = {"tuser"};
    EXPECT_TRUE(G::check(test::fullAppEvent(), personal, now));
    EXPECT_TRUE(G::check(test::fullSessionEvent(), personal, now));
    EXPECT_TRUE(G::check(test::setupEvent(), personal, now));
    // An event stamped 500 days before now is refused.
    EXPECT_FALSE(G::check(test::setupEvent(now - 500 * 86400), {}, now));
    // Safari as a bundle id is refused even with no personal values.
    EXPECT_FALSE(G::check(test::appEvent("Safari"), {}, now));
    EXPECT_FALSE(G::check(test::appEvent("com.tuser.tool"), personal, now));

    SessionMetrics metrics = *test::sessionEvent().session();
    metrics.errors = std::vector<std::string>{"export.pdf"};
    // Error texts follow the same file-name rule under errors as in the text test.
    EXPECT_FALSE(G::check({metrics, now}, {}, now));
    metrics.errors = std::vector<std::string>{"pdf.export"};
    EXPECT_TRUE(G::check({metrics, now}, {}, now));
    // A non-finite stream value fails the event check.
    metrics.stream = SessionMetrics::Stream{std::numeric_limits<double>::infinity(), {}, {}, {}};
    EXPECT_FALSE(G::check({metrics, now}, {}, now));
}

TEST(DiagnosticsPersonalValues, ComeInOrderWithoutEmptyOnes)
{
    const PersonalSource source{"tuser", "Test User", "/home/from-passwd", "Test's Laptop", std::nullopt};
    // HOME from the environment replaces the account's home, and a differing USER is added at the
    // end.
    EXPECT_EQ(G::personalValues({{"HOME", "/home/tuser"}, {"USER", "tu"}}, source),
              (Texts{"tuser", "Test User", "/home/tuser", "Test's Laptop", "tu"}));
    // Without the environment, the account's home is used.
    EXPECT_EQ(G::personalValues({}, source), (Texts{"tuser", "Test User", "/home/from-passwd", "Test's Laptop"}));
    // Empty values and absent names are dropped.
    EXPECT_EQ(G::personalValues({{"HOME", ""}, {"USER", ""}}, PersonalSource{"tuser", "", "", std::nullopt, std::nullopt}),
              (Texts{"tuser"}));
    // With a pretty name the host name is a value of its own; without one they are the same.
    EXPECT_EQ(G::personalValues({}, PersonalSource{"tuser", "", "", "Test's Laptop", "kestrel"}),
              (Texts{"tuser", "Test's Laptop", "kestrel"}));
    // A computer name equal to the host name is listed once.
    EXPECT_EQ(G::personalValues({}, PersonalSource{"tuser", "", "", "kestrel", "kestrel"}),
              (Texts{"tuser", "kestrel"}));
}

TEST(DiagnosticsPersonalValues, ReadTheComputerNameFromMachineInfo)
{
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    // Double or single quotes are removed, a backslash keeps the next character, and an empty or
    // missing PRETTY_HOSTNAME gives nothing.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Test's Laptop\"\nCHASSIS=laptop\n", "Test's Laptop"},
        {"PRETTY_HOSTNAME='Büro PC'", "Büro PC"},
        {"PRETTY_HOSTNAME=plain\\ name", "plain name"},
        {"PRETTY_HOSTNAME=", std::nullopt},
        {"CHASSIS=desktop", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prettyHostname(c.text), c.name) << c.text;

    const test::TempFolder folder;
    std::ofstream(folder / "machine-info") << "PRETTY_HOSTNAME=\"Desk of Test\"\n";
    // system reads machine info from the given path, and a host name is read either way.
    const auto pretty = PersonalSource::system(folder / "machine-info");
    EXPECT_EQ(pretty.computerName, "Desk of Test");
    EXPECT_TRUE(pretty.hostName.has_value());
    // Without machine info the host name stands in.
    const auto plain = PersonalSource::system(folder / "missing");
    EXPECT_TRUE(plain.computerName.has_value());
    EXPECT_EQ(plain.computerName, plain.hostName);
    // The user name comes from the running account and is expected to be non-empty.
    EXPECT_FALSE(PersonalSource::system().userName.empty());
}

} // namespace
} // namespace amb
