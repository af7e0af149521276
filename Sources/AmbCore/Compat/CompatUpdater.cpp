/*
 * Applies the acceptance rules to a downloaded database copy and chooses between two copies.
 * validate checks in a fixed order: the scheme of the source address, the byte count, the
 * signature through the caller's Verify, and then decoding. So nothing is decoded before its
 * signature has been checked. newer compares the copies' updated stamps as NFC-normalized text.
 */
#include "AmbCore/Compat/CompatUpdater.h"

#include "AmbCore/Compat/CompatError.h"
#include "AmbCore/Compat/MakerSite.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace amb::CompatUpdater {
namespace {

// The scheme as written, when the text starts with one (letter, then letters, digits, "+", "-", ".", then ":").
std::optional<std::string> schemeOf(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    // The scheme keeps its case, so "HTTPS" does not compare equal to "https" in validate.
    return url.substr(0, colon);
}

// Canonical (NFC) form, so that stamps compare by Unicode scalar values: UTF-8 byte order is scalar order.
std::string canonical(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot provide or apply NFC, the text is compared as given.
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

} // namespace

const std::optional<std::string>& remoteURL()
{
    // Built once, on the first call, from MakerSite::webAddress; every later call returns the same
    // object.
    static const std::optional<std::string> url = std::string(MakerSite::webAddress) + "/compat/v1.json";
    return url;
}

CompatDatabase validate(std::span<const std::uint8_t> bytes, const std::string& from,
                        const std::optional<std::string>& signature, const Verify& verify)
{
    // An optional compared with a string is unequal when empty, so an address with no scheme also
    // throws notHTTPS.
    if (schemeOf(from) != "https")
        throw CompatError::notHTTPS();
    // Exactly maxBytes (5 MiB) is still accepted; one byte more throws.
    if (bytes.size() > static_cast<std::size_t>(maxBytes))
        throw CompatError::tooLarge();
    // An empty std::function counts as a failed check rather than being called.
    if (!verify || !verify(bytes, signature))
        throw CompatError::badSignature();
    return CompatDatabase::decode(bytes);
}

CompatDatabase newer(const std::optional<CompatDatabase>& candidate, const CompatDatabase& than)
{
    // A candidate without a stamp never replaces the current copy.
    if (!candidate || !candidate->updated)
        return than;
    // A current copy without a stamp compares as empty text, so any candidate with a non-empty
    // stamp wins.
    const std::string current = canonical(than.updated.value_or(""));
    const std::string offered = canonical(*candidate->updated);
    if (offered == current)
        return than;
    // This is plain byte order of UTF-8, so "b" beats "a" and "10" sorts before "9".
    return current < offered ? *candidate : than;
}

} // namespace amb::CompatUpdater
