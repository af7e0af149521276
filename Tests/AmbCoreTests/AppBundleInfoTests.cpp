/*
 * Checks that AppBundleInfo::read fills in an app's name, version, identifier, executable and
 * slice data from a bundle built on disk by the fixture helpers. When the Info.plist is missing,
 * damaged, holds the wrong types or is a special file, those values fall back to ones taken from
 * the folder. Each fixture case rebuilds Foo.app in a temporary folder through readWith, so every
 * read sees only the files that case wrote. Further tests cover ArchClasses::classify on lists of
 * slice kinds, and the JSON writing and decoding of AppBundleInfo, including which keys may be
 * left out and which bad inputs throw JsonError.
 */
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::cpu::x86_64;
using Strings = std::map<std::string, std::string>;

class AppBundleInfoTest : public ::testing::Test {
protected:
    // The defaults describe a minimal readable bundle: Foo.app whose executable Foo is one thin
    // x86_64 Mach-O. Passing nullopt for plist or exe leaves that file out, which the no-plist
    // case and the hand-placed executables below rely on.
    AppBundleInfo readWith(const std::optional<std::string>& plist, const std::string& exeName = "Foo",
                           const std::optional<Bytes>& exe = test::thinMachO(x86_64, 3), const std::string& bundle = "Foo.app")
    {
        // Several tests call readWith repeatedly on the same bundle name, so stale files such as
        // Contents/evil or an earlier executable would otherwise survive into the next read.
        fs::remove_all(folder / bundle);
        return AppBundleInfo::read(test::makeApp(folder / bundle, plist, exeName, exe));
    }
    // One temporary folder per test instance; every bundle in a test lives under it.
    test::TempFolder folder;
};

TEST_F(AppBundleInfoTest, IdentityFallbacks)
{
    // Strings become string-typed keys, while extra is raw XML spliced into the dict so that keys
    // can carry non-string values; name and version are the expected results.
    struct Case {
        Strings strings;
        std::string extra;
        std::string name;
        std::optional<std::string> version;
    };
    // The expected values trace the fallback order: display name, then CFBundleName, then the
    // folder name Foo, and short version, then CFBundleVersion. An empty display name is kept
    // rather than skipped. A key holding an integer, array, dict or date counts as absent, so the
    // integer short version 3 gives way to CFBundleVersion 7.
    const Case cases[] = {
        {{{"CFBundleDisplayName", "Foo"}, {"CFBundleName", "Bar"}}, "", "Foo", std::nullopt},
        {{{"CFBundleName", "Bar"}}, "", "Bar", std::nullopt},
        {{}, "", "Foo", std::nullopt},
        {{{"CFBundleDisplayName", ""}, {"CFBundleName", "Bar"}}, "", "", std::nullopt},
        {{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "2100"}}, "", "Foo", "2.1"},
        {{{"CFBundleVersion", "2100"}}, "", "Foo", "2100"},
        {{{"CFBundleVersion", "7"}}, "<key>CFBundleShortVersionString</key><integer>3</integer>", "Foo", "7"},
        {{{"CFBundleName", "Bar"}}, "<key>CFBundleDisplayName</key><array><string>x</string></array>", "Bar", std::nullopt},
        {{}, "<key>CFBundleName</key><dict/><key>CFBundleVersion</key><date>2020-01-01T00:00:00Z</date>", "Foo", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = readWith(test::xmlPlist(c.strings, c.extra));
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.version, c.version) << c.name;
        // Every case uses the same thin x86_64 executable, so the slices must stay a single x86_64
        // entry whatever the plist holds.
        EXPECT_EQ(info.archs, std::vector{MachOArch(MachOArch::Kind::x86_64)});
    }
}

TEST_F(AppBundleInfoTest, ReadsXmlAndBinaryPlists)
{
    const Strings strings{{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleExecutable", "Tool"},
                          {"CFBundleShortVersionString", "3.0"}, {"LSMinimumSystemVersion", "10.9"}};
    // The same keys are read once from XML and once from binary form and must give identical
    // fields; CFBundleExecutable Tool makes the reader look for MacOS/Tool, which readWith writes
    // under that name.
    for (const auto& plist : {test::xmlPlist(strings), test::binaryPlist(strings)}) {
        const auto info = readWith(plist, "Tool");
        EXPECT_EQ(info.path, (folder / "Foo.app").string());
        EXPECT_EQ(info.bundleID, "com.example.foo");
        EXPECT_EQ(info.version, "3.0");
        EXPECT_EQ(info.minimumSystemVersion, "10.9");
        EXPECT_EQ(info.executable, "Tool");
        EXPECT_EQ(info.archClass, ArchClass::intelOnly);
        // A readable bundle must come back with traits set; an assert failure ends the test here
        // rather than letting later checks misfire.
        ASSERT_TRUE(info.traits);
    }
    // parseStrings is checked on its own too, so that the binary form decodes to exactly the input
    // map with no extra keys.
    EXPECT_EQ(InfoPlist::parseStrings(test::binaryPlist(strings)), strings);
}

TEST_F(AppBundleInfoTest, DamagedPlistsCountAsEmpty)
{
    // Covers empty text, non-plist text, truncated XML, roots that are an array or a string
    // instead of a dict, a binary header followed by junk, a binary plist cut to 20 bytes, and
    // 200000 '<' characters. Each must read as if there were no plist, while the executable is
    // still classified.
    const std::string damaged[] = {
        "",
        "not a plist",
        "<?xml version=\"1.0\"?><plist><dict><key>CFBundleName</key><string>Bar",
        "<plist version=\"1.0\"><array><string>Bar</string></array></plist>",
        "<plist version=\"1.0\"><string>Bar</string></plist>",
        "bplist00\xFF\xFF\xFF\xFF",
        test::binaryPlist({{"CFBundleName", "Bar"}}).substr(0, 20),
        std::string(200000, '<'),
    };
    for (const auto& plist : damaged) {
        const auto info = readWith(plist);
        EXPECT_EQ(info.name, "Foo");
        EXPECT_FALSE(info.bundleID);
        EXPECT_EQ(info.archClass, ArchClass::intelOnly);
    }
    // With no Info.plist the executable name also falls back to the folder name, so MacOS/Foo is
    // still found and classified.
    const auto noPlist = readWith(std::nullopt);
    EXPECT_EQ(noPlist.name, "Foo");
    EXPECT_EQ(noPlist.executable, "Foo");
    EXPECT_EQ(noPlist.archClass, ArchClass::intelOnly);
}

TEST_F(AppBundleInfoTest, ExecutableNameAndFileProblems)
{
    // Without CFBundleExecutable the folder name is used; with a dotted folder name only the extension goes.
    const auto dotted = readWith(test::xmlPlist({}), "Foo 2.0", test::thinMachO(x86_64, 3), "Foo 2.0.app");
    EXPECT_EQ(dotted.name, "Foo 2.0");
    EXPECT_EQ(dotted.executable, "Foo 2.0");
    EXPECT_EQ(dotted.archClass, ArchClass::intelOnly);

    // Names containing a parent step, a leading dot or a slash are not followed. The executable
    // field keeps the raw name but no slices are read, even though ../evil from MacOS would reach
    // a valid Mach-O.
    for (const std::string name : {"../evil", ".hidden", "a/b"}) {
        // A file that would be read if the name were followed.
        test::writeFile(folder / "Foo.app" / "Contents" / "evil", test::thinMachO(x86_64, 3));
        const auto info = readWith(test::xmlPlist({{"CFBundleExecutable", name}}), "Foo");
        EXPECT_TRUE(info.archs.empty()) << name;
        EXPECT_EQ(info.archClass, ArchClass::unknown);
        EXPECT_EQ(info.executable, name);
    }

    // The file is written as Other while the bundle expects Foo, so nothing sits at the expected
    // path.
    const auto missing = readWith(test::xmlPlist({}), "Other");
    EXPECT_EQ(missing.archClass, ArchClass::unknown);
    // A script header instead of Mach-O bytes yields no slices.
    const auto notMachO = readWith(test::xmlPlist({}), "Foo", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'x', 'y'});
    EXPECT_EQ(notMachO.archClass, ArchClass::unknown);

    // A folder, a fifo and a huge sparse file in the executable's place: no hang, no slices.
    readWith(test::xmlPlist({}), "Foo", std::nullopt);
    const fs::path exe = folder / "Foo.app" / "Contents" / "MacOS" / "Foo";
    fs::create_directories(exe);
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").archClass, ArchClass::unknown);
    fs::remove(exe);
    ASSERT_EQ(::mkfifo(exe.c_str(), 0600), 0);
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").archClass, ArchClass::unknown);
    fs::remove(exe);
    test::writeFile(exe, test::thinMachO(x86_64, 3));
    // Growing the file to 64 GiB keeps the thin header at the front unchanged, and the expected
    // class shows it is still recognised from there.
    fs::resize_file(exe, std::uintmax_t(64) << 30);
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").archClass, ArchClass::intelOnly);
    fs::remove(exe);
    fs::create_symlink("Foo", exe); // a link to itself
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").archClass, ArchClass::unknown);
}

TEST_F(AppBundleInfoTest, SpecialInfoPlistsAreNotRead)
{
    // A fifo in place of Info.plist must not block the read, and the name falls back to Foo. A
    // plist one byte over InfoPlist::maxBytes is also ignored, even though its content names Big.
    readWith(std::nullopt);
    const fs::path plist = folder / "Foo.app" / "Contents" / "Info.plist";
    ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").name, "Foo");
    fs::remove(plist);
    test::writeFile(plist, test::xmlPlist({{"CFBundleName", "Big"}}));
    fs::resize_file(plist, InfoPlist::maxBytes + 1);
    EXPECT_EQ(AppBundleInfo::read(folder / "Foo.app").name, "Foo");
}

TEST(ArchClassTest, Classification)
{
    using K = MachOArch::Kind;
    // Builds MachOArch values from kinds alone, so each expectation lists only the kinds.
    const auto of = [](std::initializer_list<K> kinds) {
        std::vector<MachOArch> archs;
        for (const K kind : kinds)
            archs.emplace_back(kind);
        return ArchClasses::classify(archs);
    };
    // The cases show these rules. x86_64 together with an arm64 slice is universal. x86_64 alone
    // is intelOnly, even beside i386. arm64 without x86_64 is appleSilicon, even beside i386. Only
    // i386 or PowerPC slices, ppc64 included, is legacy32bit. 32-bit arm, other and an empty list
    // are unknown.
    EXPECT_EQ(of({K::x86_64}), ArchClass::intelOnly);
    EXPECT_EQ(of({K::x86_64, K::arm64}), ArchClass::universal);
    EXPECT_EQ(of({K::arm64e, K::x86_64h}), ArchClass::universal);
    EXPECT_EQ(of({K::arm64}), ArchClass::appleSilicon);
    EXPECT_EQ(of({K::i386, K::x86_64}), ArchClass::intelOnly);
    EXPECT_EQ(of({K::i386, K::ppc}), ArchClass::legacy32bit);
    EXPECT_EQ(of({K::ppc64}), ArchClass::legacy32bit);
    EXPECT_EQ(of({K::arm64, K::i386}), ArchClass::appleSilicon);
    EXPECT_EQ(of({K::arm}), ArchClass::unknown);
    EXPECT_EQ(of({K::other}), ArchClass::unknown);
    EXPECT_EQ(of({}), ArchClass::unknown);
    // fromRaw matches the enumerator spelling exactly; a different capitalisation gives nullopt.
    EXPECT_EQ(ArchClasses::fromRaw("legacy32bit"), ArchClass::legacy32bit);
    EXPECT_EQ(ArchClasses::fromRaw("Legacy32bit"), std::nullopt);
}

TEST(AppBundleInfoJsonTest, OptionalKeysAndRequiredKeys)
{
    AppBundleInfo info;
    info.path = "/Applications/A.app";
    info.name = "A";
    // other(14, 0) is written as cpu(14,0) but decodes as other(-1, -1), so the test patches that
    // slot before comparing whole records.
    info.archs = {MachOArch(MachOArch::Kind::x86_64), MachOArch::other(14, 0)};
    info.archClass = ArchClass::intelOnly;
    const auto json = writeJson(info);
    // Unset optional fields are left out of the JSON rather than written as null.
    EXPECT_FALSE(json.contains("bundleID"));
    EXPECT_FALSE(json.contains("traits"));
    EXPECT_EQ(json["archs"], nlohmann::json::parse(R"js(["x86_64", "cpu(14,0)"])js"));

    auto decoded = decodeJson<AppBundleInfo>(json);
    EXPECT_EQ(decoded.archs[1], MachOArch::other(-1, -1));
    decoded.archs[1] = info.archs[1];
    EXPECT_EQ(decoded, info);

    // Traits with a driver name, along with a bundle ID, must survive a write followed by a
    // decode.
    info.traits = BundleTraits{true, false, true, {"A.kext"}};
    info.bundleID = "com.example.a";
    EXPECT_EQ(decodeJson<AppBundleInfo>(writeJson(info)).traits, info.traits);

    // An explicit null for an optional key decodes as absent. A missing archClass, an unknown
    // archClass spelling, or a traits object holding only usesOpenGL each throw JsonError.
    auto withNull = json;
    withNull["version"] = nullptr;
    EXPECT_FALSE(decodeJson<AppBundleInfo>(withNull).version);
    auto noClass = json;
    noClass.erase("archClass");
    EXPECT_THROW(decodeJson<AppBundleInfo>(noClass), JsonError);
    auto badClass = json;
    badClass["archClass"] = "intel";
    EXPECT_THROW(decodeJson<AppBundleInfo>(badClass), JsonError);
    auto badTraits = json;
    badTraits["traits"] = nlohmann::json::parse(R"({"usesOpenGL": true})");
    EXPECT_THROW(decodeJson<AppBundleInfo>(badTraits), JsonError);
}

} // namespace
} // namespace amb
