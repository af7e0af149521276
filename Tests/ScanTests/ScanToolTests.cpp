/*
 * Runs the built scan program as a child process against app bundles made in a temporary folder,
 * and checks several things: its text table, its JSON report, its arguments and errors, how it
 * picks a language from the environment, and how it copes with broken or hostile bundles. SetUp
 * builds seven bundles under one apps folder, covering every status the summary counts plus one
 * nested bundle and one with over-long fields. Every run gets a HOME inside the temporary folder,
 * a fixed PATH and the temporary folder as working folder, so default roots, tilde and relative
 * paths resolve there. linesOf and withoutDuration split output into lines and mask the run time,
 * so whole reports can be compared exactly.
 */
#include "AmbCore/Scanner/Graphemes.h"
#include "Support/AppFixtures.h"
#include "Support/HostilePlists.h"
#include "Support/RunProgram.h"
#include "Support/Sanitizers.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::cpu::arm64;
using test::cpu::i386;
using test::cpu::x86_64;
using Env = std::map<std::string, std::string>;

// Eighty box-drawing characters: each takes three bytes in UTF-8, so the string is 240 bytes long
// yet 80 characters wide, the rule expected above and below the table rows.
const std::string separator = [] {
    std::string line;
    for (int i = 0; i < 80; ++i)
        line += "─";
    return line;
}();

// Splits on '\n' and drops the newline itself. A final newline adds no empty line, so "a\nb\n"
// gives {"a", "b"}, while "a\n\nb" keeps its empty middle line and empty text gives no lines. On
// the last piece find returns npos, substr clamps the oversized length to the rest of the text,
// and start jumps to the end to stop the loop.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The duration is the only figure that varies between runs.
std::string withoutDuration(const std::string& text) { return std::regex_replace(text, std::regex(R"(\d+\.\d\d( |\xC2\xA0)s)"), "D$1s"); }

// gtest makes a fresh fixture for each test, so each test has its own TempFolder and a counter
// that restarts, and bundle identifiers begin again at com.example.0.
class ScanToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME in every run points here; creating it first means the child's home folder exists
        // even when a test puts nothing in it.
        fs::create_directories(home());
        apps = folder / "apps";
        // Builds one bundle whose Info.plist carries the given name, an executable called main and
        // a unique identifier from the counter. A missing version leaves
        // CFBundleShortVersionString out, which the reports show as "-" in text and as an absent
        // "version" key in JSON.
        const auto named = [&](const std::string& bundle, const std::string& name, std::optional<std::string> version,
                               const Bytes& exe) {
            std::map<std::string, std::string> plist{{"CFBundleName", name}, {"CFBundleExecutable", "main"},
                                                     {"CFBundleIdentifier", "com.example." + std::to_string(count++)}};
            if (version)
                plist["CFBundleShortVersionString"] = *version;
            test::makeApp(apps / bundle, test::xmlPlist(plist), "main", exe);
        };
        // These bundles produce the summary's figures: Old and Deep are x86_64 only, Both and Long
        // hold an arm64 slice beside x86_64, Native is arm64 only, Legacy is i386, and Broken's
        // one-byte executable can't be classified, so 2 + 2 + 1 + 1 + 1 = 7.
        named("Old.app", "Old Game", "1.0", test::thinMachO(x86_64, 3));
        named("Both.app", "Both", "2.0", test::fatMachO({{x86_64, 3, {}}, {arm64, 0, {}}}));
        named("Native.app", "Native", "3.0", test::thinMachO(arm64, 0));
        named("Legacy.app", "Legacy", std::nullopt, test::thinMachO(i386, 3, {}, false));
        named("Broken.app", "Broken", "0.1", Bytes{'x'});
        // A 40-character name, a 20-digit version and three slices overflow all three text
        // columns; the x86_64 slice with subtype 8 is listed as x86_64h.
        named("Long.app", std::string(40, 'L'), "12345678901234567890", test::fatMachO({{x86_64, 3, {}}, {x86_64, 8, {}}, {arm64, 0, {}}}));
        // Sits one folder down, so the scan must descend into plain folders under a root to report
        // it.
        named("Sub/Deep.app", "Deep", "1.2", test::thinMachO(x86_64, 3));
    }

    // Lies inside the temporary folder, so the home-folder roots resolve into it during every run.
    fs::path home() const { return folder / "home"; }
    // Starts from HOME and PATH alone; entries in extra are added on top, replacing those two if
    // they use the same keys, so each test sets exactly the locale variables it needs.
    Env environment(Env extra = {}) const
    {
        Env env{{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}};
        for (auto& [key, value] : extra)
            env[key] = value;
        return env;
    }
    // The working folder is the temporary folder, so a relative --path resolves inside it, which
    // the "--json" folder case depends on.
    test::ProgramResult run(const std::vector<std::string>& arguments, Env extra = {}) const
    {
        return test::runProgram(AMB_SCAN_PROGRAM, arguments, environment(std::move(extra)), folder.path());
    }

    test::TempFolder folder;
    fs::path apps;
    int count = 0;
};

// By default the text output lists only Intel-only and 32-bit apps, sorted by name, while the
// summary still counts all seven bundles.
TEST_F(ScanToolTest, TextReportListsIntelOnlyAndLegacyApps)
{
    const auto result = run({"--only-roots", "--path", apps.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string expected =
        "App                               Version       Architectures     Status\n" + separator + "\n" +
        "Deep                              1.2           x86_64            Intel only\n"
        "Legacy                            -             i386              32-bit\n"
        "Old Game                          1.0           x86_64            Intel only\n" +
        separator + "\n" +
        "7 apps scanned in D s · Intel only 2 · Universal 2 · Apple silicon 1 · 32-bit 1 · unknown 1\n"
        "Intel-only apps stop working in macOS 28. Ambrel keeps them running: https://ambrel.app\n";
    EXPECT_EQ(withoutDuration(result.out), expected);
    // The unmasked text must show the real time with two decimals and a plain space before "s" in
    // English.
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(scanned in \d+\.\d\d s)")));
}

// --all adds the Universal, arm64-only and unknown rows; the 12 lines are header, rule, seven
// rows, rule, summary and closing line.
TEST_F(ScanToolTest, AllListsEveryAppWithCutCells)
{
    const auto result = run({"--all", "--only-roots", "--path", apps.string()});
    ASSERT_EQ(result.exitCode, 0);
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[2], "Both                              2.0           x86_64,arm64      Universal");
    // Broken has no architectures, so its cell is 18 spaces.
    EXPECT_EQ(lines[3], "Broken                            0.1                             Unknown");
    EXPECT_EQ(lines[4], "Deep                              1.2           x86_64            Intel only");
    // Legacy comes before the all-'L' name, although plain byte order would put the 'L' run first
    // because 'L' sorts before 'e'.
    EXPECT_EQ(lines[5], "Legacy                            -             i386              32-bit");
    // Cut cells fill their width exactly, with no gap: 33 letters plus the ellipsis make 34, 13
    // digits plus it make 14, and 17 characters plus it make 18, so Status follows straight on.
    EXPECT_EQ(lines[6], std::string(33, 'L') + "…" + "1234567890123…" + "x86_64,x86_64h,ar…" + "Universal");
    EXPECT_EQ(lines[7], "Native                            3.0           arm64             Apple silicon");
    // Summary and closing line sit after the second rule in lines[10] and lines[11]; only their
    // fixed starts are compared because the time varies.
    EXPECT_EQ(lines[10].substr(0, 18), "7 apps scanned in ");
    EXPECT_EQ(lines[11].substr(0, 23), "Intel-only apps stop wo");
}

TEST_F(ScanToolTest, CellsCountUserPerceivedCharacters)
{
    // 33 characters (one of them a letter with a combining accent) fill the cell with one space; 34 are cut.
    const std::string name33 = "e\u0301" + std::string(32, 'a');
    const std::string name34 = "e\u0301" + std::string(33, 'b');
    // substr(3, 3) skips the three-byte accented letter and takes "aaa" or "bbb", giving each
    // bundle its own folder; neither plist has an identifier.
    for (const auto& name : {name33, name34})
        test::makeApp(folder / "cells" / (name.substr(3, 3) + ".app"),
                      test::xmlPlist({{"CFBundleName", name}, {"CFBundleExecutable", "main"}}), "main",
                      test::thinMachO(x86_64, 3));
    const auto result = run({"--only-roots", "--path", (folder / "cells").string()});
    const auto lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 4u);
    // name33 is 35 bytes, so its first 36 bytes must be the whole name followed by one padding
    // space.
    EXPECT_EQ(lines[2].substr(0, name33.size() + 1), name33 + " ");
    // name34 is 36 bytes, and 36 - 1 + 3 = 38 bytes cover the accent cluster, 32 'b' and the
    // three-byte ellipsis: 33 characters kept plus the mark.
    EXPECT_EQ(lines[3].substr(0, name34.size() - 1 + 3), "e\u0301" + std::string(32, 'b') + "…");
    // Every cell is exactly its width: the status column starts after 34 + 14 + 18 characters.
    EXPECT_EQ(Graphemes::count(lines[0]), 66u + std::string("Status").size());
    for (const std::size_t i : {2u, 3u})
        EXPECT_EQ(Graphemes::count(lines[i]), 66u + std::string("Intel only").size()) << lines[i];
}

// Even with LANG set to German, the JSON uses English tokens such as "legacy32bit", ends with
// exactly one newline, and lists all seven apps without --all.
TEST_F(ScanToolTest, JsonIsTheWholeReportInEnglish)
{
    const auto result = run({"--json", "--only-roots", "--path", apps.string()}, {{"LANG", "de_DE.UTF-8"}});
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_TRUE(result.out.ends_with("}\n"));
    EXPECT_FALSE(result.out.ends_with("\n\n"));
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["apps"].size(), 7u);
    // With --only-roots, the roots are just the --path folder.
    EXPECT_EQ(json["roots"], nlohmann::json::array({apps.string()}));
    // scannedAt is UTC to the second, with a trailing Z.
    EXPECT_TRUE(std::regex_match(json["scannedAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // Sorted keys at the top and in each app, absent optionals left out.
    const auto at = [&](const std::string& key) { return result.out.find("\"" + key + "\""); };
    EXPECT_LT(at("apps"), at("durationSeconds"));
    EXPECT_LT(at("durationSeconds"), at("roots"));
    EXPECT_LT(at("roots"), at("scannedAt"));
    // Apps come in the same name order as the text table, so index 3 is Legacy, after Both, Broken
    // and Deep.
    const auto& legacy = json["apps"][3];
    EXPECT_EQ(legacy["name"], "Legacy");
    EXPECT_FALSE(legacy.contains("version"));
    EXPECT_EQ(legacy["archClass"], "legacy32bit");
    // nlohmann::json keeps objects in a sorted map, so items() comes back sorted whatever the
    // output order; this list checks only which keys exist, with version left out.
    std::vector<std::string> keys;
    for (const auto& [key, value] : legacy.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"archClass", "archs", "bundleID", "executable", "name", "path", "traits"}));
    // Both's archs keep slice order, x86_64 before arm64, rather than alphabetical order.
    EXPECT_EQ(json["apps"][0]["archs"], nlohmann::json::array({"x86_64", "arm64"}));
    EXPECT_EQ(json["apps"][0]["traits"], nlohmann::json::parse(R"({"appStoreReceipt": false, "drivers": [], "usesOpenCL": false, "usesOpenGL": false})"));

    // The second run adds --all and drops the German locale, yet its apps array must equal the
    // first, so neither changes the JSON apps.
    const auto withAll = run({"--all", "--json", "--only-roots", "--path", apps.string()});
    const auto a = nlohmann::json::parse(result.out), b = nlohmann::json::parse(withAll.out);
    EXPECT_EQ(a["apps"], b["apps"]);
}

TEST_F(ScanToolTest, OptionsAndErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outStart;
        std::string err;
    };
    const std::string usageStart = "ambrel-scan — finds Intel-only apps";
    // Arguments are read left to right. Help before an unknown argument prints usage and exits 0,
    // while an unknown argument first exits 2. --path takes the next argument whatever it looks
    // like, repeated flags are accepted, and a missing folder is no error.
    const Case cases[] = {
        {{"--help"}, 0, usageStart, ""},
        {{"-h", "--bogus"}, 0, usageStart, ""},
        {{"--bogus", "--help"}, 2, "", "ambrel-scan: unknown argument --bogus\n"},
        {{"--path"}, 2, "", "ambrel-scan: --path needs a folder\n"},
        {{"--json", "--path"}, 2, "", "ambrel-scan: --path needs a folder\n"},
        {{"-x"}, 2, "", "ambrel-scan: unknown argument -x\n"},
        {{"--JSON"}, 2, "", "ambrel-scan: unknown argument --JSON\n"},
        {{""}, 2, "", "ambrel-scan: unknown argument \n"},
        {{"--only-roots", "--path", "--json"}, 0, "App  ", ""},
        {{"--only-roots", "--only-roots", "--include-apple"}, 0, "App  ", ""},
        {{"--only-roots", "--path", "/does/not/exist", "--json"}, 0, "{", ""},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        const std::string label = c.arguments.empty() ? "" : c.arguments.front();
        EXPECT_EQ(result.exitCode, c.exitCode) << label;
        EXPECT_EQ(result.out.substr(0, c.outStart.size()), c.outStart) << label;
        // A failing case must print nothing at all on stdout, which the prefix check alone
        // wouldn't catch.
        if (c.outStart.empty()) {
            EXPECT_EQ(result.out, "") << label;
        }
        EXPECT_EQ(result.err, c.err) << label;
    }
    // Usage is six lines and ends with the --only-roots description.
    const auto usage = run({"--help"});
    EXPECT_EQ(linesOf(usage.out).size(), 6u);
    EXPECT_TRUE(usage.out.ends_with("scan only the --path folders\n"));

    // With nothing to scan: header, two separators, zero counts, no closing line.
    const auto empty = run({"--only-roots"});
    EXPECT_EQ(withoutDuration(empty.out), "App                               Version       Architectures     Status\n" + separator + "\n" +
                                              separator + "\n" +
                                              "0 apps scanned in D s · Intel only 0 · Universal 0 · Apple silicon 0 · 32-bit 0 · unknown 0\n");

    // "--json" after "--path" is a folder name relative to the working folder.
    test::makeSimpleApp(folder / "--json" / "Rel.app", "com.example.rel");
    const auto relative = run({"--only-roots", "--path", "--json"});
    // "Rel" followed by padding is a text-table row, so --json was taken as the folder, not as an
    // option.
    EXPECT_NE(relative.out.find("Rel  "), std::string::npos);
}

// Without --only-roots, the two system folders and ~/Applications come first, then each --path
// with a leading ~ expanded to HOME; the com.apple bundle is left out by default.
TEST_F(ScanToolTest, DefaultRootsAndTildeExpansion)
{
    test::makeSimpleApp(home() / "Applications" / "Mine.app", "com.example.mine");
    test::makeSimpleApp(home() / "Old Apps" / "Kept.app", "com.example.kept");
    test::makeSimpleApp(home() / "Applications" / "Apple.app", "com.apple.Thing");
    const auto result = run({"--json", "--path", "~/Old Apps"});
    ASSERT_EQ(result.exitCode, 0);
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["roots"], nlohmann::json::array({"/Applications", "/Applications/Utilities", (home() / "Applications").string(),
                                                    (home() / "Old Apps").string()}));
    std::vector<std::string> names;
    for (const auto& app : json["apps"])
        names.push_back(app["name"]);
    // Sorted by name, with the com.apple bundle absent.
    EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Mine"}));
    // --include-apple admits the com.apple bundle, and Kept drops out because ~/Old Apps isn't
    // given this time.
    const auto withApple = nlohmann::json::parse(run({"--json", "--include-apple"}).out);
    EXPECT_EQ(withApple["apps"].size(), 2u);
}

// Several locale rules are checked. LC_ALL beats LANG, and LC_MESSAGES works alone. LANGUAGE beats
// LANG and its first supported entry wins: pt_BR is skipped for de_DE, and en_GB gives English.
// Unsupported languages fall back to English. LANGUAGE is ignored under C and POSIX but honoured
// under C.UTF-8 and C.utf8, and an empty environment gives English.
TEST_F(ScanToolTest, LanguagesFromTheEnvironment)
{
    struct Case {
        Env env;
        std::string header;
    };
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "App                               Version       Architekturen     Status"},
        {{{"LANG", "fr_CA.UTF-8"}}, "App                               Version       Architectures     État"},
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "App                               Versión       Arquitecturas     Estado"},
        {{{"LC_MESSAGES", "it_IT.UTF-8"}}, "App                               Versione      Architetture      Stato"},
        {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "pt_BR:de_DE"}}, "App                               Version       Architekturen     Status"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, "App                               Version       Architectures     Status"},
        {{{"LANG", "ja_JP.UTF-8"}}, "App                               Version       Architectures     Status"},
        {{{"LANG", "C"}, {"LANGUAGE", "de"}}, "App                               Version       Architectures     Status"},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, "App                               Version       Architectures     Status"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "App                               Version       Architekturen     Status"},
        {{{"LC_ALL", "C.utf8"}, {"LANGUAGE", "it:fr"}}, "App                               Versione      Architetture      Stato"},
        {{}, "App                               Version       Architectures     Status"},
    };
    for (const auto& c : cases) {
        const auto result = run({"--only-roots", "--path", apps.string()}, c.env);
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(linesOf(result.out).front(), c.header) << c.env.begin()->second;
    }
    // French output puts a no-break space before the unit s and a narrow no-break space before
    // colons, and lowercases the status in the summary while capitalising it in the status cell.
    const auto french = run({"--only-roots", "--path", apps.string()}, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_NE(french.out.find("7 apps analysées en "), std::string::npos);
    EXPECT_TRUE(std::regex_search(french.out, std::regex("\\d\\.\\d\\d\u00A0s · uniquement Intel 2")));
    EXPECT_NE(french.out.find("Uniquement Intel\n"), std::string::npos);
    EXPECT_NE(french.out.find("utiliser\u202F: https://ambrel.app\n"), std::string::npos);
    // German capitalises Bit and Apps.
    const auto german = run({"--only-roots", "--path", apps.string()}, {{"LANG", "de_DE.UTF-8"}});
    EXPECT_NE(german.out.find("32-Bit\n"), std::string::npos);
    EXPECT_NE(german.out.find("7 Apps in "), std::string::npos);
    // Error messages are translated too; French adds a narrow no-break space before the colon, and
    // Italian uses no colon.
    EXPECT_EQ(run({"--nope"}, {{"LANG", "fr_FR.UTF-8"}}).err, "ambrel-scan: argument inconnu\u202F: --nope\n");
    EXPECT_EQ(run({"--nope"}, {{"LANG", "it_IT.UTF-8"}}).err, "ambrel-scan: argomento sconosciuto --nope\n");
    const auto spanishUsage = run({"--help"}, {{"LANG", "es_ES.UTF-8"}});
    // lines[4] of the usage is the --path line, with its placeholder translated.
    EXPECT_EQ(linesOf(spanishUsage.out)[4], "  --path <carpeta>  analiza también <carpeta> (se puede repetir)");
    const auto germanUsage = run({"-h"}, {{"LANG", "de_DE.UTF-8"}});
    // German usage has an en dash where the English text has an em dash.
    EXPECT_TRUE(germanUsage.out.starts_with("ambrel-scan \u2013 findet Intel-Apps"));
}

// Every bundle here could block, loop or overrun a naive reader; the run must finish within the
// time limit with exit 0 and give a row to each bundle it can reach.
TEST_F(ScanToolTest, BadBundlesNeverStallTheScan)
{
    const fs::path bad = folder / "bad";
    // Passes std::nullopt as the executable; the lines below then place a FIFO, a folder or a
    // symlink at Contents/MacOS/main.
    const auto plain = [&](const std::string& bundle, const std::string& plist) {
        return test::makeApp(bad / bundle, plist, "main", std::nullopt);
    };
    const std::string exeMain = test::xmlPlist({{"CFBundleExecutable", "main"}});
    fs::create_directories(plain("Fifo.app", exeMain) / "Contents" / "MacOS");
    // Opening a FIFO for reading blocks until a writer appears; this executable is expected as
    // unknown.
    ASSERT_EQ(::mkfifo((bad / "Fifo.app" / "Contents" / "MacOS" / "main").c_str(), 0600), 0);
    // main is a folder, not a file.
    fs::create_directories(plain("Folder.app", exeMain) / "Contents" / "MacOS" / "main");
    plain("Loop.app", exeMain);
    fs::create_directories(bad / "Loop.app" / "Contents" / "MacOS");
    // main links to itself, a loop no path lookup can resolve, and Frameworks links back to the
    // bundle folder, so following links inside the bundle would cycle.
    fs::create_symlink("main", bad / "Loop.app" / "Contents" / "MacOS" / "main");
    fs::create_directory_symlink("..", bad / "Loop.app" / "Contents" / "Frameworks");
    test::makeApp(bad / "Huge.app", exeMain, "main", test::thinMachO(x86_64, 3));
    // Extends the executable to a sparse 1 TiB with its Mach-O header still at the start; it is
    // expected as intelOnly, so classification must not depend on reading the whole file.
    fs::resize_file(bad / "Huge.app" / "Contents" / "MacOS" / "main", std::uintmax_t(1) << 40);
    // The plist is cut off inside a key.
    plain("Damaged.app", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleName");
    // CFBundleName is an integer, CFBundleExecutable a boolean and CFBundleIdentifier an array;
    // the row is still expected as WrongTypes, classed from the executable named after the bundle.
    test::makeApp(bad / "WrongTypes.app",
                  test::xmlPlist({}, "<key>CFBundleName</key><integer>5</integer><key>CFBundleExecutable</key><true/>"
                                     "<key>CFBundleIdentifier</key><array/>"),
                  "WrongTypes", test::thinMachO(x86_64, 3));
    // Self points at the root folder itself, a cycle at the top level.
    fs::create_directory_symlink(".", bad / "Self");
    fs::create_directories(bad / "Locked" / "Hidden.app");
    ::chmod((bad / "Locked").c_str(), 0);
    fs::create_directories(bad / "PlistFifo.app" / "Contents");
    // Here Info.plist itself is a FIFO.
    ASSERT_EQ(::mkfifo((bad / "PlistFifo.app" / "Contents" / "Info.plist").c_str(), 0600), 0);

    const auto result = run({"--json", "--only-roots", "--path", bad.string()});
    ::chmod((bad / "Locked").c_str(), 0700);
    // A read stuck on a FIFO would show up as a timeout rather than as a wrong result.
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> classes;
    const auto json = nlohmann::json::parse(result.out);
    for (const auto& app : json["apps"])
        classes[app["name"].get<std::string>()] = app["archClass"].get<std::string>();
    EXPECT_EQ(classes.size(), ::geteuid() == 0 ? 8u : 7u); // root reads the locked folder too
    EXPECT_EQ(classes["Fifo"], "unknown");
    EXPECT_EQ(classes["Folder"], "unknown");
    EXPECT_EQ(classes["Loop"], "unknown");
    EXPECT_EQ(classes["Huge"], "intelOnly");
    EXPECT_EQ(classes["Damaged"], "unknown");
    EXPECT_EQ(classes["WrongTypes"], "intelOnly");
    EXPECT_EQ(classes["PlistFifo"], "unknown");
}

// The four costly plists are deeply nested binary, deeply nested XML, built from shared
// references, or hold a NUL in a key. Each is expected with the bundle's folder name as its name,
// no bundleID, and a class taken from the executable named after the bundle.
TEST_F(ScanToolTest, HostileBundlesAreReadAsUnreadableWithinAMemoryLimit)
{
    const fs::path hostile = folder / "hostile";
    const struct {
        const char* bundle;
        std::string plist;
    } costly[] = {
        {"DeepBinary", test::deepBinaryPlist(100'000)},
        {"DeepXml", test::deepXmlPlist(200'000)},
        {"Shared", test::sharedReferencePlist(7)},
        {"NulKey", test::nulKeyPlist()},
    };
    for (const auto& app : costly)
        test::makeApp(hostile / (std::string(app.bundle) + ".app"), app.plist, app.bundle, test::thinMachO(x86_64, 3));
    // The other three use ordinary binary plists whose name and version strings carry terminal
    // escapes, a newline, the C1 control U+009B, a bell and a carriage return.
    const auto named = [&](const std::string& bundle, const std::string& name, const std::string& version) {
        test::makeApp(hostile / bundle, test::binaryPlist({{"CFBundleName", name}, {"CFBundleShortVersionString", version}, {"CFBundleExecutable", "main"}}),
                      "main", test::thinMachO(x86_64, 3));
    };
    named("Escape.app", "\x1B[2J\x1B[31mRed", "1\x07");
    named("Rows.app", "Fake\nForged row", "\xC2\x9B" "2");
    named("Csi.app", "C1\xC2\x9B" "31m", "\r3");

    // 100u << 20 is 104,857,600 bytes, a 100 MiB memory cap; sanitized builds run with no cap.
    const std::optional<std::uint64_t> limit = test::sanitized ? std::nullopt : std::optional<std::uint64_t>(100u << 20);
    const auto json = test::runProgram(AMB_SCAN_PROGRAM, {"--json", "--only-roots", "--path", hostile.string()},
                                       environment(), folder.path(), std::chrono::seconds(60), limit);
    ASSERT_FALSE(json.timedOut);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    std::map<std::string, nlohmann::json> apps;
    // Keyed by path, because the costly bundles are looked up by their folders.
    for (const auto& app : report["apps"])
        apps[app["path"].get<std::string>()] = app;
    for (const auto& app : costly) {
        SCOPED_TRACE(app.bundle);
        const auto& read = apps[(hostile / (std::string(app.bundle) + ".app")).string()];
        EXPECT_EQ(read["name"], app.bundle);
        EXPECT_FALSE(read.contains("bundleID"));
        EXPECT_EQ(read["archClass"], "intelOnly");
    }

    const auto text = test::runProgram(AMB_SCAN_PROGRAM, {"--only-roots", "--path", hostile.string()}, environment(),
                                       folder.path(), std::chrono::seconds(60), limit);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = linesOf(text.out);
    // Header, separator, seven apps, separator, summary, closing line: no row forged by a newline.
    ASSERT_EQ(lines.size(), 12u) << text.out;
    // No C0 control or DEL byte may reach the text, and no C1 control either; in UTF-8 a C1
    // control is 0xC2 followed by 0x80 to 0x9F.
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << line;
            EXPECT_FALSE(byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) << line;
        }
    }
    // Each control character becomes one U+FFFD. The trailing space after "1" and after "2" shows
    // that the version cell is padded after the replacement.
    const std::string replacement = "\uFFFD";
    EXPECT_NE(text.out.find(replacement + "[2J" + replacement + "[31mRed"), std::string::npos);
    EXPECT_NE(text.out.find("Fake" + replacement + "Forged row"), std::string::npos);
    EXPECT_NE(text.out.find("C1" + replacement + "31m"), std::string::npos);
    EXPECT_NE(text.out.find("1" + replacement + " "), std::string::npos);
    EXPECT_NE(text.out.find(replacement + "2 "), std::string::npos);
}

} // namespace
} // namespace amb
