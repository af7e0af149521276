/*
 * Checks PlistLimits::acceptable, the guard on property-list bytes, together with
 * InfoPlist::parseStrings, which must return an empty map for whatever the guard refuses. XML
 * inputs probe three things: nesting depth, element count, and close tags hidden in comments or
 * CDATA, which must not lower the counted depth. Binary inputs are assembled object by object with
 * the test helpers. They probe depth reached through shared references, cycles, references past
 * the object table, counts running past the end, a broken trailer, and keys containing NUL.
 */
#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Scanner/PlistLimits.h"
#include "Support/AppFixtures.h"
#include "Support/HostilePlists.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using Strings = std::map<std::string, std::string>;

// Arrays nested `levels` deep, closed properly, with `between` written after every opening tag.
std::string xmlArrays(std::size_t levels, const std::string& between)
{
    // The top dictionary holds one CFBundleName string, so an accepted document parses to exactly
    // that pair; the nested arrays sit under key x.
    std::string out = "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Hostile</string><key>x</key>";
    for (std::size_t i = 0; i < levels; ++i)
        out += "<array>" + between;
    // There are as many closers as openers, so the document stays balanced unless the text in
    // `between` is counted as tags.
    for (std::size_t i = 0; i < levels; ++i)
        out += "</array>";
    return out + "</dict></plist>";
}

// A chain of `length` arrays whose last one holds object `target`, starting at object `first`.
std::vector<std::string> chain(std::size_t first, std::size_t length, std::size_t target)
{
    // The returned objects are meant to sit at table indices first to first+length-1, each
    // referring to the next index. For example, chain(1, 300, 551) fills 1..300, with 1 referring
    // to 2 and 300 referring to 551.
    std::vector<std::string> objects;
    for (std::size_t i = 0; i < length; ++i)
        objects.push_back(test::plistContainer('A', 1) + test::plistRef(i + 1 == length ? target : first + i + 1));
    return objects;
}

TEST(PlistLimitsTest, DepthAndNodeLimits)
{
    // The cases are built from the library's own limit, so they stay right if that limit changes.
    const std::size_t limit = PlistLimits::maxDepth;
    // The shared-reference cases count nodes as if every reference were expanded. Size 4 gives
    // 65,536 nodes and is accepted, while size 5 passes a million and is refused.
    const struct {
        const char* name;
        std::string bytes;
        bool parses; // within the limits, and the parse gives the top dictionary
    } cases[] = {
        {"XML at the depth limit", test::deepXmlPlist(limit), true},
        {"XML one level deeper", test::deepXmlPlist(limit + 1), false},
        {"XML 200,000 levels", test::deepXmlPlist(200'000), false},
        {"binary at the depth limit", test::deepBinaryPlist(limit), true},
        {"binary one level deeper", test::deepBinaryPlist(limit + 1), false},
        {"binary 100,000 levels", test::deepBinaryPlist(100'000), false},
        {"shared references, 65,536 nodes", test::sharedReferencePlist(4), true},
        {"shared references, over a million nodes", test::sharedReferencePlist(5), false},
        {"shared references, 16^7 nodes", test::sharedReferencePlist(7), false},
        // Close tags inside comments and CDATA close nothing.
        {"close tags in comments", xmlArrays(limit, "<!-- </array> -->"), false},
        {"close tags in CDATA", xmlArrays(limit, "<![CDATA[</array>]]>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlistLimits::acceptable(c.bytes), c.parses);
        // Accepted inputs must parse to only the CFBundleName pair, and refused ones to an empty
        // map.
        const Strings expected = c.parses ? Strings {{"CFBundleName", "Hostile"}} : Strings {};
        EXPECT_EQ(InfoPlist::parseStrings(c.bytes), expected);
    }
}

TEST(PlistLimitsTest, ElementCountIsNotFooledByText)
{
    std::string many = "<plist><array>";
    for (int i = 0; i < 1'000'001; ++i)
        many += "<true/>";
    // 1,000,001 empty elements exceed the element count.
    EXPECT_FALSE(PlistLimits::acceptable(many + "</array></plist>"));
    // Two million characters of text inside one element pass, so the count is of elements, not
    // bytes.
    EXPECT_TRUE(PlistLimits::acceptable("<plist><string>" + std::string(2'000'000, 'x') + "</string></plist>"));
}

TEST(PlistLimitsTest, BinaryObjectTables)
{
    // Puts a one-element array referring to index 1 in front, so `rest` starts at index 1. In the
    // "two arrays holding each other" case this makes a cycle: 0 refers to 1 and 1 refers to 0.
    const auto top = [](std::vector<std::string> rest) {
        std::vector<std::string> objects {test::plistContainer('A', 1) + test::plistRef(1)};
        objects.insert(objects.end(), rest.begin(), rest.end());
        return objects;
    };
    // A shared object is met shallow first and deep later: its depth counts where it is deepest.
    std::vector<std::string> deepLater {test::plistContainer('A', 2) + test::plistRef(1) + test::plistRef(301)};
    // Index 0 refers to 1 and 301. Indices 1 to 300 chain to the empty array at 551, and 301 to
    // 550 chain back to 1. Object 1 is therefore first met at depth 1, then again about 250 levels
    // deeper through 301, which puts the empty array past the limit only on that second path.
    for (auto& object : chain(1, 300, 551))
        deepLater.push_back(object);
    for (auto& object : chain(301, 250, 1))
        deepLater.push_back(object);
    // Index 551 is the empty array that both chains end at.
    deepLater.push_back(test::plistContainer('A', 0));
    // A dictionary { <key> = "v" } whose key is the given string object.
    const auto keyed = [](const std::string& key) {
        // The dictionary sits at index 0, the key under test at index 1 and the value at index 2.
        return test::assembleBinaryPlist({test::plistContainer('D', 1) + test::plistRef(1) + test::plistRef(2), key, "\x51v"});
    };
    std::string badTrailer = test::binaryPlist({{"CFBundleName", "Bar"}});
    // The byte 25 from the end is set to zero, a reference size that must be refused.
    badTrailer[badTrailer.size() - 25] = 0; // reference size 0

    const struct {
        const char* name;
        std::string bytes;
        bool acceptable;
    } cases[] = {
        {"plain dictionary", test::binaryPlist({{"CFBundleName", "Bar"}}), true},
        {"top object is a string", test::assembleBinaryPlist({"\x53" "abc"}), true},
        {"shared object deeper than the limit on its second path", test::assembleBinaryPlist(deepLater), false},
        {"array holding itself", test::assembleBinaryPlist({test::plistContainer('A', 1) + test::plistRef(0)}), false},
        {"two arrays holding each other", test::assembleBinaryPlist(top({test::plistContainer('A', 1) + test::plistRef(0)})), false},
        {"reference past the table", test::assembleBinaryPlist({test::plistContainer('A', 1) + test::plistRef(9)}), false},
        {"count past the end", test::assembleBinaryPlist({test::plistContainer('A', 1000)}), false},
        {"bad trailer", badTrailer, false},
        {"key of ASCII text", keyed(std::string("\x53" "abc")), true},
        {"key with a NUL byte", keyed(std::string("\x53" "a\0c", 4)), false},
        {"key of UTF-16 text", keyed(std::string("\x62" "\0a\x01\x00", 5)), true},
        {"key with a UTF-16 NUL", keyed(std::string("\x62" "\0a\0\0", 5)), false},
        {"key running past the objects", keyed(std::string("\x5F\x10\xFF" "abc")), false},
        {"truncated", "bplist00\xFF\xFF\xFF\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlistLimits::acceptable(c.bytes), c.acceptable);
        // Whatever the checks refuse never reaches the parser, which would abort or recurse on some.
        if (!c.acceptable)
            EXPECT_TRUE(InfoPlist::parseStrings(c.bytes).empty());
    }
}

} // namespace
} // namespace amb
