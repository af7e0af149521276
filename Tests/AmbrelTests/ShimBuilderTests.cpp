/*
 * Tests the launcher bundle that ShimBuilder builds for a kept app, using the builder and app
 * helper from LauncherFixture. Checked are the Info.plist keys, the copied stub, the icon and
 * localizations, and a desktop entry checked by the system's desktop-file-validate. Further tests
 * cover how the bundle name is chosen when names are taken, refusal of bad identifiers, icons and
 * stubs, and reporting of signing failures. desktopFile maps each built bundle to its entry under
 * temp/applications.
 */
#include "Ambrel/Launchers/DesktopEntry.h"
#include "Ambrel/Launchers/ShimError.h"
#include "AmbCore/Migration/MigrationError.h"
#include "AmbCore/Scanner/InfoPlist.h"
#include "Support/App/LauncherFixture.h"
#include "Support/AppFixtures.h"
#include "Support/RunProgram.h"

#include <gtest/gtest.h>
#include <plist/plist.h>


namespace amb {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// Returns nullopt when the key is absent or its value is not a string.
std::optional<std::string> plistString(const fs::path& bundle, const char* key)
{
    const auto plist = InfoPlist::readDictionary(bundle / "Contents" / "Info.plist");
    return InfoPlist::stringValue(plist.get(), key);
}

// The first entry holds values the launcher must not copy as they are: an Editor role with Owner
// rank, a document class, and the invalid MIME "bad mime". text/plain appears in both entries, so
// the desktop entry must list it only once.
const std::string documentTypes = R"(
	<key>CFBundleDocumentTypes</key>
	<array>
		<dict>
			<key>CFBundleTypeName</key><string>Text</string>
			<key>CFBundleTypeRole</key><string>Editor</string>
			<key>LSHandlerRank</key><string>Owner</string>
			<key>NSDocumentClass</key><string>TextDocument</string>
			<key>CFBundleTypeExtensions</key><array><string>txt</string></array>
			<key>CFBundleTypeMIMETypes</key><array><string>text/plain</string><string>bad mime</string></array>
		</dict>
		<dict>
			<key>LSItemContentTypes</key><array><string>public.png</string></array>
			<key>CFBundleTypeMIMETypes</key><array><string>image/png</string><string>text/plain</string></array>
		</dict>
	</array>
)";

class ShimBuilderTest : public ::testing::Test, protected test::LauncherFixture {
protected:
    void validates(const fs::path& desktopFile)
    {
        // PATH is narrowed to system folders. On failure the output is printed together with the
        // entry being checked.
        const auto result = test::runProgram(AMB_DESKTOP_FILE_VALIDATE, {desktopFile.string()}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err << readFile(desktopFile);
    }
    // The entry of the launcher built for an app named Foo (or the one given).
    fs::path desktopFile(const std::string& bundleName = "Foo.app") const
    {
        // The entry name comes from DesktopEntry::fileName applied to the bundle path, so a test
        // can find an entry from the bundle name alone.
        return temp / "applications" / DesktopEntry::fileName(builder.folder / bundleName);
    }
};

TEST_F(ShimBuilderTest, LauncherCarriesTheKeptAppsIdentityIconAndDocumentTypes)
{
    const auto kept = app("Foo", "com.example.foo",
                          "\t<key>CFBundleIconFile</key><string>Icon</string>\n" + documentTypes);
    test::writeFile(fs::path(kept.path) / "Contents/Resources/Icon.icns", std::string("icns"));
    // Only de.lproj exists in this resource folder. The test expects it copied and no en.lproj
    // created.
    builder.localizations = temp / "res";
    test::writeFile(temp / "res/de.lproj/Shim.strings", std::string("\"a\" = \"b\";\n"));

    const fs::path bundle = builder.build(kept);

    EXPECT_EQ(bundle, ShimBuilder::defaultFolder() / "Foo.app");
    const auto plist = InfoPlist::readDictionary(bundle / "Contents" / "Info.plist");
    ASSERT_TRUE(plist);
    const std::map<std::string, std::string> strings = {
        {"CFBundleIdentifier", "com.ambrel.shim.com.example.foo"}, {"CFBundleName", "Foo"},
        {"CFBundleDisplayName", "Foo"}, {"CFBundleExecutable", "AmbrelShim"}, {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}, {"LSMinimumSystemVersion", "14.0"},
        {"AmbTargetBundleID", "com.example.foo"}, {"AmbOriginalPath", kept.path},
        {"CFBundleDevelopmentRegion", "en"}, {"CFBundleIconFile", "AppIcon"},
    };
    for (const auto& [key, value] : strings)
        EXPECT_EQ(InfoPlist::stringValue(plist.get(), key.c_str()), value) << key;
    // The dictionary holds exactly the 12 strings plus three keys of other types:
    // NSHighResolutionCapable, CFBundleLocalizations and CFBundleDocumentTypes. Any additional key
    // fails this check.
    EXPECT_EQ(plist_dict_get_size(plist.get()), strings.size() + 3);

    uint8_t highResolution = 0;
    plist_get_bool_val(plist_dict_get_item(plist.get(), "NSHighResolutionCapable"), &highResolution);
    EXPECT_TRUE(highResolution);
    const plist_t languages = plist_dict_get_item(plist.get(), "CFBundleLocalizations");
    ASSERT_EQ(plist_array_get_size(languages), 5u);
    EXPECT_STREQ(plist_get_string_ptr(plist_array_get_item(languages, 3), nullptr), "es");

    const plist_t types = plist_dict_get_item(plist.get(), "CFBundleDocumentTypes");
    ASSERT_EQ(plist_array_get_size(types), 2u);
    const plist_t first = plist_array_get_item(types, 0);
    // The role is forced to Viewer with rank Alternate. The document class is dropped, while the
    // name and extensions are kept.
    EXPECT_EQ(InfoPlist::stringValue(first, "CFBundleTypeRole"), "Viewer");
    EXPECT_EQ(InfoPlist::stringValue(first, "LSHandlerRank"), "Alternate");
    EXPECT_EQ(InfoPlist::stringValue(first, "CFBundleTypeName"), "Text");
    EXPECT_EQ(plist_dict_get_item(first, "NSDocumentClass"), nullptr);
    EXPECT_NE(plist_dict_get_item(first, "CFBundleTypeExtensions"), nullptr);
    EXPECT_EQ(InfoPlist::stringValue(plist_array_get_item(types, 1), "CFBundleTypeRole"), "Viewer");

    const auto stub = bundle / "Contents/MacOS/AmbrelShim";
    // The stub is a byte-for-byte copy of the launcher program and must be executable by its
    // owner.
    EXPECT_EQ(readFile(stub), readFile(builder.shimExecutable));
    EXPECT_NE(fs::status(stub).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Resources/AppIcon.icns"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Resources/de.lproj/Shim.strings"));
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/en.lproj"));

    const std::string entry = readFile(desktopFile());
    // The quoted stub path followed by %F lets the launcher receive the opened files.
    EXPECT_NE(entry.find("Exec=\"" + stub.string() + "\" %F\n"), std::string::npos) << entry;
    // Invalid MIME types are left out and duplicates are removed, keeping first-seen order:
    // text/plain, then image/png.
    EXPECT_NE(entry.find("MimeType=text/plain;image/png;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Name=Foo\n"), std::string::npos) << entry;
    validates(desktopFile());
}

TEST_F(ShimBuilderTest, HostileNamesStayOneNameAndOneArgument)
{
    // The name contains '/', ':', quotes, '$', '%', backquotes, a backslash and a newline.
    const auto kept = app("A/B:C \"$x\" 100% `id`\\ \nnext", "com.example.odd");
    const fs::path bundle = builder.build(kept);
    EXPECT_EQ(bundle.parent_path(), ShimBuilder::defaultFolder());
    // Only '/' and ':' are replaced with '-'. Every other character, the newline included, stays
    // in the bundle name.
    EXPECT_EQ(bundle.filename(), "A-B-C \"$x\" 100% `id`\\ \nnext.app");
    const std::string entry = readFile(desktopFile(bundle.filename().string()));
    // The entry must have exactly seven lines, so the newline in the name does not break Name= or
    // Exec= into additional lines.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7) << entry;
    validates(desktopFile(bundle.filename().string()));
}

TEST_F(ShimBuilderTest, ChoosesTheFileNameByWhatStandsThere)
{
    enum class At { nothing, sameApp, otherApp, noTarget };
    const struct {
        At first;
        At second;
        // Foo.app is used when it is free or built for the same app. "Foo (com.example.foo).app"
        // is tried only if Foo.app belongs to another app. A bundle with no target at Foo.app
        // blocks both names, even when the second name is free.
        std::optional<std::string> expected; // nothing: the path is taken
    } cases[] = {
        {At::nothing, At::nothing, "Foo.app"},
        {At::sameApp, At::nothing, "Foo.app"},
        {At::otherApp, At::nothing, "Foo (com.example.foo).app"},
        {At::otherApp, At::sameApp, "Foo (com.example.foo).app"},
        {At::otherApp, At::otherApp, std::nullopt},
        {At::otherApp, At::noTarget, std::nullopt},
        {At::noTarget, At::nothing, std::nullopt},
    };
    const auto kept = app("Foo", "com.example.foo");
    for (const auto& c : cases) {
        // Each case starts from an empty folder.
        fs::remove_all(builder.folder);
        const auto plant = [&](At what, const fs::path& bundle) {
            if (what == At::sameApp)
                plantBundle(bundle, "com.example.foo");
            else if (what == At::otherApp)
                plantBundle(bundle, "com.example.other");
            else if (what == At::noTarget)
                plantBundle(bundle, "");
            if (what != At::nothing)
                test::writeFile(bundle / "marker", std::string("old"));
        };
        plant(c.first, builder.folder / "Foo.app");
        plant(c.second, builder.folder / "Foo (com.example.foo).app");
        // The case's position in the array, used to label failure messages.
        const int index = static_cast<int>(&c - cases);
        if (c.expected) {
            const fs::path bundle = builder.build(kept);
            EXPECT_EQ(bundle, builder.folder / *c.expected) << index;
            // The marker is gone, so a bundle of the same app is replaced, not merged into.
            EXPECT_FALSE(fs::exists(bundle / "marker")) << index;
            EXPECT_EQ(plistString(bundle, "AmbTargetBundleID"), "com.example.foo") << index;
        } else {
            try {
                builder.build(kept);
                ADD_FAILURE() << index;
            } catch (const std::system_error& error) {
                // Only file_exists is accepted. Any other exception escapes and fails the test.
                EXPECT_EQ(error.code(), std::errc::file_exists) << index;
            }
        }
        // What belongs to another app, or to nobody, is never touched.
        if (c.first == At::otherApp || c.first == At::noTarget) {
            EXPECT_TRUE(fs::exists(builder.folder / "Foo.app/marker")) << index;
        }
        if (c.second == At::otherApp || c.second == At::noTarget) {
            EXPECT_TRUE(fs::exists(builder.folder / "Foo (com.example.foo).app/marker")) << index;
        }
    }
}

TEST_F(ShimBuilderTest, RefusesBadStubsAndBundleIdentifiers)
{
    const auto expectMigrationError = [&](const AppBundleInfo& kept, MigrationError expected) {
        try {
            builder.build(kept);
            ADD_FAILURE() << kept.name;
        } catch (const MigrationError& error) {
            EXPECT_EQ(error, expected) << kept.name;
        }
    };
    expectMigrationError(app("NoID", std::nullopt), MigrationError::noBundleID("NoID"));
    // The empty identifier, path separators, ".." and spaces are all refused.
    for (const std::string id : {"", "../../evil", "com.example/x", "com example"})
        expectMigrationError(app("Bad", id), MigrationError::unsafe("invalid bundle identifier " + id));
    // The "../../evil" identifier must not have left a bundle outside the shim folder.
    EXPECT_FALSE(fs::exists(builder.folder / ".." / "evil.app"));

    const auto kept = app("Foo", "com.example.foo");
    for (const bool exists : {false, true}) {
        // A copy, so the fixture's builder keeps its working stub.
        ShimBuilder broken = builder;
        broken.shimExecutable = temp / "plain-file";
        // A missing stub and a plain file that is not executable are reported with the same error.
        if (exists)
            test::writeFile(broken.shimExecutable, std::string("x"));
        try {
            broken.build(kept);
            ADD_FAILURE();
        } catch (const ShimError& error) {
            EXPECT_EQ(error, ShimError::missingShimExecutable(broken.shimExecutable.string()));
            EXPECT_EQ(error.description(), "Ambrel’s launcher program is missing (" + broken.shimExecutable.string()
                                               + "). Download Ambrel again from https://ambrel.app.");
        }
    }
}

TEST_F(ShimBuilderTest, CopiesOnlyIconsThatAreSafePlainFiles)
{
    test::writeFile(temp / "elsewhere.icns", std::string("outside"));
    const struct {
        std::string iconFile;
        bool link;
        bool copied;
    } cases[] = {
        {"Icon", false, true}, {"Icon.icns", false, true}, {"../x", false, false}, {"a/Icon", false, false},
        {".Icon", false, false}, {"Icon", true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(builder.folder);
        fs::remove_all(temp / "apps");
        const auto kept = app("Foo", "com.example.foo", "<key>CFBundleIconFile</key><string>" + c.iconFile + "</string>");
        const fs::path resources = fs::path(kept.path) / "Contents/Resources";
        fs::create_directories(resources / "a");
        test::writeFile(temp / "apps/x.icns", std::string("icns"));
        if (c.link)
            fs::create_symlink(temp / "elsewhere.icns", resources / "Icon.icns");
        else
            test::writeFile(resources / (c.iconFile.ends_with(".icns") ? c.iconFile : c.iconFile + ".icns"), std::string("icns"));
        const fs::path bundle = builder.build(kept);
        // Without a copied icon, the plist must have no icon key and the entry no Icon= line.
        EXPECT_EQ(fs::exists(bundle / "Contents/Resources/AppIcon.icns"), c.copied) << c.iconFile;
        EXPECT_EQ(plistString(bundle, "CFBundleIconFile").has_value(), c.copied) << c.iconFile;
        EXPECT_EQ(readFile(desktopFile()).find("Icon=") != std::string::npos, c.copied) << c.iconFile;
    }
}

TEST_F(ShimBuilderTest, DocumentTypesWithANonDictionaryAreLeftOut)
{
    const auto kept = app("Foo", "com.example.foo",
                          "<key>CFBundleDocumentTypes</key><array><dict/><string>x</string></array>");
    const fs::path bundle = builder.build(kept);
    const auto plist = InfoPlist::readDictionary(bundle / "Contents" / "Info.plist");
    // One entry that is not a dictionary drops the whole key, even the valid empty dictionary
    // beside it, and the entry then gets no MimeType line.
    EXPECT_EQ(plist_dict_get_item(plist.get(), "CFBundleDocumentTypes"), nullptr);
    EXPECT_EQ(readFile(desktopFile()).find("MimeType"), std::string::npos);
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/en.lproj"));
    // Resources is created even when nothing is copied into it.
    EXPECT_TRUE(fs::is_directory(bundle / "Contents/Resources"));
}

TEST_F(ShimBuilderTest, ASigningToolThatFailsReportsItsStandardError)
{
    const fs::path tool = temp / "sign";
    // The tool writes an invalid byte to standard error, followed by its fifth argument.
    test::writeFile(tool, std::string("#!/bin/sh\necho \"bad \xFF signature for $5\" >&2\nexit 1\n"));
    fs::permissions(tool, fs::perms(0755));
    builder.signer = std::make_shared<ToolSigner>(tool);
    const auto kept = app("Foo", "com.example.foo");
    const std::string bundle = (builder.folder / "Foo.app").string();
    try {
        builder.build(kept);
        ADD_FAILURE();
    } catch (const ShimError& error) {
        EXPECT_EQ(error.kind(), ShimError::Kind::signFailed);
        // The invalid byte becomes the UTF-8 replacement character, and the tool's trailing
        // newline is kept inside the parentheses. The fifth argument is the bundle path.
        EXPECT_EQ(error.description(), "The launcher couldn’t be signed (bad \xEF\xBF\xBD signature for " + bundle + "\n).");
        EXPECT_STREQ(error.what(), error.description().c_str());
    }
    // A failed signing leaves no desktop entry behind.
    EXPECT_FALSE(fs::exists(desktopFile()));

    // This tool exits 0 only when its first four arguments are exactly these flags, so the build
    // succeeds only if the builder passes them.
    test::writeFile(tool, std::string("#!/bin/sh\n[ \"$1 $2 $3 $4\" = \"--force --sign - --timestamp=none\" ] || exit 3\n"));
    EXPECT_EQ(builder.build(kept), bundle);

    builder.signer = std::make_shared<ToolSigner>(temp / "missing-tool");
    // A signing tool that cannot be started surfaces as system_error, not as ShimError.
    EXPECT_THROW(builder.build(kept), std::system_error);
}

} // namespace
} // namespace amb
