/*
 * Checks that LaunchURL::parse accepts only well-formed launch URLs and returns nullopt for all
 * others, and that text() writes URLs that parse back to an equal value. Each table row pairs a
 * URL with the optional it must parse to.
 */
#include "AmbCore/Migration/LaunchURL.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using Files = std::vector<std::string>;

TEST(LaunchURL, ParsesOnlyWellFormedLaunchRequests)
{
    // A 256-character bundle identifier is refused and a 255-character one is accepted, which
    // places the length limit between the two.
    const std::string longID(256, 'a');
    // The rows also fix the query rules. A repeated bundle keeps its first value, and keys match
    // case-sensitively while unknown keys are ignored. A valueless file is dropped but file= gives
    // an empty path. Percent escapes are decoded, yet a plus stays a plus, and a fragment is cut
    // off.
    const struct {
        std::string url;
        std::optional<LaunchURL> expected;
    } cases[] = {
        {"ambrel://launch?bundle=com.example.app", LaunchURL{"launch", "com.example.app", {}}},
        {"ambrel://activate?bundle=com.example.app&file=/tmp/a.txt",
         LaunchURL{"activate", "com.example.app", {"/tmp/a.txt"}}},
        {"Ambrel://launch?bundle=com.example.app", std::nullopt},
        {"AMBREL://launch?bundle=com.example.app", std::nullopt},
        {"ambrel://Launch?bundle=com.example.app", std::nullopt},
        {"ambrel://open?bundle=com.example.app", std::nullopt},
        {"ambrel:launch?bundle=com.example.app", std::nullopt},
        {"ambrel://?bundle=com.example.app", std::nullopt},
        {"launch?bundle=com.example.app", std::nullopt},
        {"ambrel://launch?file=/a", std::nullopt},
        {"ambrel://launch", std::nullopt},
        {"ambrel://launch?bundle&bundle=com.example.app", std::nullopt},
        {"ambrel://launch?bundle=com.example.app&bundle=other.id", LaunchURL{"launch", "com.example.app", {}}},
        {"ambrel://launch?bundle=com%2Fexample", std::nullopt},
        {"ambrel://launch?bundle=com%20example", std::nullopt},
        {"ambrel://launch?bundle=com..example", std::nullopt},
        {"ambrel://launch?bundle=.com.example", std::nullopt},
        {"ambrel://launch?bundle=" + longID, std::nullopt},
        {"ambrel://launch?bundle=" + longID.substr(1), LaunchURL{"launch", longID.substr(1), {}}},
        {"ambrel://launch?bundle=com.example.app&file=&file&file=/x%20y",
         LaunchURL{"launch", "com.example.app", {"", "/x y"}}},
        {"ambrel://launch?bundle=com.example.app&file=/a+b", LaunchURL{"launch", "com.example.app", {"/a+b"}}},
        {"ambrel://launch?bundle=com.example.app&File=/a&files=/b&x=1", LaunchURL{"launch", "com.example.app", {}}},
        {"ambrel://launch?bundle=com.example.app&file=/bad%zz", std::nullopt},
        {"ambrel://launch?bundle=com.example.app&file=/raw space", std::nullopt},
        {"ambrel://launch?bundle=com.example.app&file=/a#/b", LaunchURL{"launch", "com.example.app", {"/a"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchURL::parse(c.url), c.expected) << c.url;
}

// These names carry space, percent, ampersand, equals, plus, hash, question mark, a newline,
// non-UTF-8 bytes and an empty string. text() must escape each of them so that parse gives them
// back unchanged.
TEST(LaunchURL, WriterAndParserRoundTripHostileNames)
{
    const LaunchURL url{"launch", "com.example.app",
                        {"/Users/u/My Docs/100% & more=less+1 #2?.txt", "/tmp/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                         "/tmp/line\nbreak", "", "/tmp/%41", "/tmp/raw\xFF\xFE"}};
    const std::string text = url.text();
    EXPECT_TRUE(text.starts_with("ambrel://launch?bundle=com.example.app&file=")) << text;
    EXPECT_EQ(LaunchURL::parse(text), url) << text;

    const LaunchURL reopen{"activate", "com.example.app", {}};
    // An empty file list writes no file key at all.
    EXPECT_EQ(reopen.text(), "ambrel://activate?bundle=com.example.app");
    EXPECT_EQ(LaunchURL::parse(reopen.text()), reopen);
}

} // namespace
} // namespace amb
