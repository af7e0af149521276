/*
 * Turns a kept app's bundle identifier and display name into its launcher's bundle identifier and
 * bundle file name, using ICU for case, character properties and grapheme clusters. bundleID
 * lowercases in the root locale and walks the text one grapheme cluster at a time. It keeps
 * letters, numbers and lone dots or dashes, and turns every other cluster into one dash. It then
 * trims dots and dashes from both ends and adds the prefix. bundleName swaps slashes and colons
 * for dashes, trims Unicode spaces, and falls back to "App.app".
 */
#include "AmbCore/Model/ShimNaming.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace amb::ShimNaming {
namespace {

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Alphabetic in any script, or any numeric type, so digits of other scripts count as well.
bool isLetterOrNumber(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// LF through CR and NEL are listed by code because they are control characters, not separators;
// tab (0x09) is not trimmed.
bool isTrimmedSpace(UChar32 c)
{
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Walks extended grapheme clusters; the break rules do not depend on the locale.
std::unique_ptr<icu::BreakIterator> clusterIterator(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // On failure the caller's walk is skipped, so bundleID returns the bare prefix.
    if (U_FAILURE(status) || !it)
        return nullptr;
    it->setText(text);
    return it;
}

} // namespace

std::string bundleID(std::string_view original)
{
    icu::UnicodeString lowered = fromUtf8(original);
    lowered.toLower(icu::Locale::getRoot());

    icu::UnicodeString walked;
    if (auto it = clusterIterator(lowered)) {
        for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
            // A cluster is kept whole when its first code point is a letter or number, so a
            // decomposed "é" survives. A dot or dash survives only as a one-unit cluster.
            const bool dotOrDash = end - start == 1 && (lowered[start] == u'.' || lowered[start] == u'-');
            if (dotOrDash || isLetterOrNumber(lowered.char32At(start)))
                walked.append(lowered, start, end - start);
            else
                walked.append(u'-');
        }
    }

    int32_t begin = 0;
    int32_t end = walked.length();
    // Example: "..My App!" walks to "..my-app-", which trims to "my-app". Interior dash runs are
    // not collapsed.
    while (begin < end && (walked[begin] == u'.' || walked[begin] == u'-'))
        ++begin;
    while (end > begin && (walked[end - 1] == u'.' || walked[end - 1] == u'-'))
        --end;
    return std::string(bundleIDPrefix) + toUtf8(walked.tempSubStringBetween(begin, end));
}

std::string bundleName(std::string_view appName)
{
    icu::UnicodeString name = fromUtf8(appName);
    name.findAndReplace(u"/", u"-");
    name.findAndReplace(u":", u"-");

    int32_t begin = 0;
    int32_t end = name.length();
    // moveIndex32 steps a code point at a time, so surrogate pairs are never split.
    while (begin < end && isTrimmedSpace(name.char32At(begin)))
        begin = name.moveIndex32(begin, 1);
    while (end > begin && isTrimmedSpace(name.char32At(name.moveIndex32(end, -1))))
        end = name.moveIndex32(end, -1);
    const icu::UnicodeString trimmed = name.tempSubStringBetween(begin, end);

    // A leading dot would hide the bundle, whatever follows it.
    if (trimmed.isEmpty() || trimmed[0] == u'.')
        return "App.app";
    // Example: "  Foo/Bar " becomes "Foo-Bar.app".
    return toUtf8(trimmed) + ".app";
}

} // namespace amb::ShimNaming
