/*
 * Table-driven checks of the two names made for a shim app: a bundle ID derived from the original
 * app's ID, and a bundle folder name derived from a display name. Each pair is an input and its
 * expected output, and a failure reports the input.
 */
#include "AmbCore/Model/ShimNaming.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace amb {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(ShimNaming, BundleIDFromOriginal)
{
    // As the cases show, the prefix is always present even when nothing is left after it, and
    // lower-casing is applied. Each grapheme cluster that is not a letter, number, dot or dash
    // becomes one dash. Dots and dashes are trimmed only at the two ends of the whole ID, so
    // "a.-b" keeps its inner ".-".
    const Cases cases = {
        {"com.example.TextEdit", "com.ambrel.shim.com.example.textedit"},
        {"org.example.My_App 2", "com.ambrel.shim.org.example.my-app-2"},
        {"com.example.app+", "com.ambrel.shim.com.example.app"},
        {"-Foo.Bar-", "com.ambrel.shim.foo.bar"},
        {"com.example.a__b", "com.ambrel.shim.com.example.a--b"},
        {"com.exämple.x", "com.ambrel.shim.com.exämple.x"},
        {"", "com.ambrel.shim."},
        {"...", "com.ambrel.shim."},
        {"-.-._+ ", "com.ambrel.shim."},
        {"a!", "com.ambrel.shim.a"},
        {"a.-b", "com.ambrel.shim.a.-b"},
        // Lower-casing is full Unicode and ignores the locale.
        {"ru.Пример", "com.ambrel.shim.ru.пример"},
        {"gr.ΟΔΟΣ", "com.ambrel.shim.gr.οδος"},
        {"tr.İstanbul", "com.ambrel.shim.tr.i\u0307stanbul"},
        {"de.GROẞ", "com.ambrel.shim.de.groß"},
        {"Ⅻ.App", "com.ambrel.shim.ⅻ.app"},
        // Letters and numbers of other scripts pass.
        {"jp.アプリ.中文", "com.ambrel.shim.jp.アプリ.中文"},
        {"app٣.v½.１", "com.ambrel.shim.app٣.v½.１"},
        {"kr.한글", "com.ambrel.shim.kr.한글"},
        // One grapheme cluster gives one dash, however many scalars it holds.
        {"a😀b", "com.ambrel.shim.a-b"},
        {"a👨‍👩‍👧b", "com.ambrel.shim.a-b"},
        {"a🇩🇪🇫🇷b", "com.ambrel.shim.a--b"},
        {"com.app😀", "com.ambrel.shim.com.app"},
        // Combining marks travel with their base character.
        {"Cafe\u0301.x", "com.ambrel.shim.cafe\u0301.x"},
        {"a.\u0301b", "com.ambrel.shim.a-b"},
        {"a_\u0301\u0302b", "com.ambrel.shim.a-b"},
        {"\u0301a", "com.ambrel.shim.a"},
        // Invalid UTF-8 reads as U+FFFD, a symbol.
        {std::string("a\xff") + "b", "com.ambrel.shim.a-b"},
    };
    // Structured bindings split each pair, and the input goes into the failure message.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ShimNaming::bundleID(input), expected) << input;
}

TEST(ShimNaming, BundleNameFromAppName)
{
    // The cases show "/" and ":" becoming "-" and ".app" always being appended, even after an
    // existing ".app". Surrounding spaces and Unicode line or paragraph separators are trimmed,
    // but a leading tab stays. A name that is empty, blank or starts with a dot after trimming
    // becomes "App".
    const Cases cases = {
        {"Photo Editor", "Photo Editor.app"},
        {"  A/B:C  ", "A-B-C.app"},
        {"/Tools/", "-Tools-.app"},
        {"", "App.app"},
        {"    ", "App.app"},
        {".hidden", "App.app"},
        {" .hidden", "App.app"},
        {".\u0301hidden", "App.app"},
        {"Tool.app", "Tool.app.app"},
        {"Two  Words", "Two  Words.app"},
        {"\u3000名前\u3000", "名前.app"},
        {"\u00a0Name\u2028\u2029", "Name.app"},
        {"\r\nName\u0085\x0b\x0c", "Name.app"},
        {"\tName", "\tName.app"},
        {"Café 😀", "Café 😀.app"},
        {"Cafe\u0301", "Cafe\u0301.app"},
        {"Ünïcödé:Ⅻ", "Ünïcödé-Ⅻ.app"},
    };
    // Same table loop as above, against bundleName.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ShimNaming::bundleName(input), expected) << input;
}

} // namespace
} // namespace amb
