/*
 * Checks SafePaths. It validates bundle identifiers and single path components, and standardizes
 * absolute paths by text alone. resolvedPath follows links in the existing part of a path and
 * keeps the missing rest as text. checkNoSymlinks throws a Violation when a path leaves its root
 * or passes through a link at or below it. Each on-disk test builds its folders and links inside a
 * fresh temporary folder.
 */
#include "AmbCore/Support/SafePaths.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

TEST(SafePaths, BundleIdentifiers)
{
    // Identifiers take letters, digits, '-' and '_' in parts separated by single dots, with no
    // empty part. Up to 255 bytes are allowed, and 256 is refused. Non-ASCII bytes, spaces,
    // slashes and newlines are refused.
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"com.example.app", true}, {"A-b_c.9", true}, {"", false}, {".com.example", false},
        {"com.example.", false}, {"com..example", false}, {"com/example", false}, {"com.example app", false},
        {"com.ex\xC3\xA4mple", false}, {"com.example\n", false}, {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePaths::isValidBundleID(c.id), c.valid) << c.id;
}

TEST(SafePaths, SingleComponents)
{
    // 100 copies of a three-byte sequence make 300 bytes but only 100 characters; the name is
    // refused, so the 255 limit counts bytes.
    std::string threeByteNames;
    for (int i = 0; i < 100; ++i)
        threeByteNames += "\xE2\x82\xAC";
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Foo.app", true}, {"", false}, {".hidden", false}, {".", false}, {"..", false}, {"a/b", false},
        {std::string("a\0b", 3), false}, {std::string(256, 'x'), false}, {std::string(255, 'x'), true},
        {threeByteNames, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePaths::isSingleComponent(c.name), c.valid) << c.name;
}

TEST(SafePaths, StandardizedIsLexical)
{
    // Only the text is used: "." and repeated slashes go, ".." removes one component, and ".." at
    // the root stays at the root.
    EXPECT_EQ(SafePaths::standardized("/a/./b/../c"), "/a/c");
    EXPECT_EQ(SafePaths::standardized("//a//b/"), "/a/b");
    EXPECT_EQ(SafePaths::standardized("/../x"), "/x");
    EXPECT_EQ(SafePaths::standardized("/"), "/");
    EXPECT_EQ(SafePaths::standardized("/a/.."), "/");
}

class SafePathsOnDisk : public ::testing::Test {
protected:
    // The temporary folder itself may lie below a link; its resolved form is what results carry.
    std::string real(const fs::path& p) { return fs::canonical(p).string(); }
    test::TempFolder temp;
};

TEST_F(SafePathsOnDisk, ResolvedPathFollowsExistingAncestorAndKeepsTheRest)
{
    // temp/tmp becomes a link to temp/private.
    fs::create_directory(temp / "private");
    fs::create_directory_symlink(temp / "private", temp / "tmp");
    const std::string base = real(temp.path());

    // The link in the existing part is resolved, and the missing x/y is appended unchanged.
    EXPECT_EQ(SafePaths::resolvedPath((temp / "tmp/x/y").string()), base + "/private/x/y");
    EXPECT_EQ(SafePaths::resolvedPath((temp / "tmp").string()), base + "/private");
    // When nothing below the root exists, only the lexical cleanup applies.
    EXPECT_EQ(SafePaths::resolvedPath("/ambrel-none-such/./b/../c"), "/ambrel-none-such/c");

    // A link to the root must not produce "//x".
    fs::create_directory_symlink("/", temp / "l");
    // The missing name is joined to "/" with a single slash.
    EXPECT_EQ(SafePaths::resolvedPath((temp / "l/ambrel-none-such").string()), "/ambrel-none-such");
}

TEST_F(SafePathsOnDisk, ResolvedPathMakesRelativePathsAbsolute)
{
    // A relative path is taken from the current folder, which is restored before the check so
    // later tests are unaffected.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const std::string resolved = SafePaths::resolvedPath("a/../b");
    fs::current_path(before);
    EXPECT_EQ(resolved, real(temp.path()) + "/b");
}

TEST_F(SafePathsOnDisk, CheckNoSymlinks)
{
    const fs::path share = temp / "share";
    fs::create_directories(share / "a");
    fs::create_directory(temp / "elsewhere");
    fs::create_directory_symlink(temp / "elsewhere", share / "a" / "b");
    fs::create_directory_symlink(share, temp / "linkedShare");
    const std::string s = share.string();

    // The root itself, folders below it, and a missing tail all pass, since no link can lie in a
    // part that does not exist.
    EXPECT_NO_THROW(SafePaths::checkNoSymlinks(share, share));
    EXPECT_NO_THROW(SafePaths::checkNoSymlinks(share / "a", share));
    EXPECT_NO_THROW(SafePaths::checkNoSymlinks(share / "missing" / "b", share));

    // "sharex" begins with the text "share" yet lies outside, so the root is compared by
    // component, not by string prefix. "../etc" is standardized before the comparison. A root that
    // is itself a link is refused. A link below the root is reported at its own path, a/b, not at
    // the requested path.
    const struct {
        fs::path path;
        fs::path root;
        SafePaths::Violation expected;
    } refused[] = {
        {temp / "sharex" / "a", share, SafePaths::Violation::outside(temp.path().string() + "/sharex/a")},
        {s + "/../etc", share, SafePaths::Violation::outside(temp.path().string() + "/etc")},
        {temp / "linkedShare" / "a", temp / "linkedShare",
         SafePaths::Violation::symlink((temp / "linkedShare").string())},
        {share / "a" / "b" / "c", share, SafePaths::Violation::symlink(s + "/a/b")},
    };
    for (const auto& c : refused) {
        try {
            SafePaths::checkNoSymlinks(c.path, c.root);
            ADD_FAILURE() << "no violation for " << c.path;
        } catch (const SafePaths::Violation& violation) {
            EXPECT_EQ(violation, c.expected) << violation.description();
        }
    }
}

TEST(SafePaths, ViolationTexts)
{
    // The descriptions prefix the offending path with a fixed text for each kind.
    EXPECT_EQ(SafePaths::Violation::outside("/etc").description(), "path escapes its root: /etc");
    EXPECT_EQ(SafePaths::Violation::symlink("/s/a").description(),
              "refusing to follow a symlink inside a shared folder: /s/a");
}

} // namespace
} // namespace amb
