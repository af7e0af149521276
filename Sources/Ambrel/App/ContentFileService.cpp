/*
 * Talks to the content service over HTTPS and checks everything it returns. An offer is fetched
 * under a size limit and parsed, and its embedded manifest is verified. That manifest is two
 * base64url parts, and its payload needs a signature from one of the manifest keys, version 1, the
 * requested kind and an issue time not after now. The offer's fields must match the manifest and
 * its URL must lie on the service's own host. download then fetches at most the manifest's size
 * and checks length and SHA-256. Network failures and bad answers become ContentServiceError;
 * content failing a check becomes ContentProblem.
 */
#include "Ambrel/App/ContentFileService.h"

#include "AmbCore/Compat/CompatSignature.h"
#include "AmbCore/Compat/MakerSite.h"
#include "AmbCore/Json/Base64.h"
#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/CryptoLibrary.h"
#include "AmbVM/Catalog/Url.h"
#include "AmbVM/Download/DownloadError.h"
#include "Ambrel/App/ContentProblem.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace amb {
namespace {

// 64 << 10 is 65,536 bytes, the cap on offer and restore-image answers.
constexpr std::size_t offerCap = 64u << 10;

// base64url without padding (padding tolerated) to bytes; nothing for anything else.
std::optional<Bytes> decodeUrlSafe(std::string_view text)
{
    // '-' and '_' become '+' and '/'. Input already using '+' or '/' is refused. Padding then
    // brings the length to a multiple of 4; a 6-character text, for example, gets two '='.
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/')
            return std::nullopt;
    }
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    return Base64::decode(standard);
}

nlohmann::json objectOf(const std::string& body)
{
    // Parsing with exceptions off yields a discarded value on bad JSON, which is reported as
    // ContentServiceError.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw ContentServiceError("bad_response", "the answer is not a JSON object");
    return parsed;
}

} // namespace

std::int64_t ContentFileService::sizeCap(std::string_view kind)
{
    // 64 << 20 is 64 MiB for guest tools and 4 << 20 is 4 MiB for the two refreshed kinds. Any
    // other kind gets 0, which offer treats as unknown.
    if (kind == "guest-tools")
        return std::int64_t(64) << 20;
    if (kind == "recipes" || kind == "launch-profiles")
        return std::int64_t(4) << 20;
    return 0;
}

ContentFileService::ContentFileService(Options options) : options_(std::move(options)) {}

ContentFileService ContentFileService::standard()
{
    Options options;
    options.base = std::string(MakerSite::webAddress) + "/content/v1/";
    options.manifestKeys = {std::string(CompatSignature::builtInPublicKey)};
    options.feedKey = std::string(CompatSignature::builtInPublicKey);
    return ContentFileService(std::move(options));
}

std::string ContentFileService::sha256(std::span<const std::uint8_t> bytes)
{
    return sha256Hex(bytes);
}

// Scheme, host and port written exactly as the service's own address has them, up to the path's first "/".
bool ContentFileService::onOwnHost(const std::string& url) const
{
    constexpr std::string_view scheme = "https://";
    const auto slash = options_.base.find('/', scheme.size());
    if (!options_.base.starts_with(scheme) || slash == std::string::npos)
        return false;
    return url.starts_with(std::string_view(options_.base).substr(0, slash + 1)) && Url::parse(url).has_value();
}

HttpsGet::Answer ContentFileService::fetch(const std::string& url, std::size_t cap) const
{
    // A copy of the configured client is used, so the cap does not change the options.
    HttpsGet client = options_.client;
    client.maxBytes = cap;
    try {
        return client.get(url);
    } catch (const DownloadError& error) {
        // Only DownloadError is translated. Other exceptions pass as they are.
        throw ContentServiceError("network", error.reason());
    }
}

ContentManifest ContentFileService::verifyManifest(std::string_view text, std::string_view kind, std::int64_t now) const
{
    const auto dot = text.find('.');
    // Exactly one dot is required: "a.b" goes on, while "ab" and "a.b.c" are malformed.
    if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos)
        throw ContentProblem::malformed();
    const auto payload = decodeUrlSafe(text.substr(0, dot));
    const auto signature = decodeUrlSafe(text.substr(dot + 1));
    if (!payload || !signature)
        throw ContentProblem::malformed();
    // The decoded signature is re-encoded as standard Base64 text for CompatSignature::verify.
    const std::string signatureText = Base64::encode(*signature);
    // Any one key is enough. An empty key list trusts nothing.
    const bool trusted = std::any_of(options_.manifestKeys.begin(), options_.manifestKeys.end(), [&](const std::string& key) {
        return CompatSignature::verify(*payload, signatureText, key);
    });
    if (!trusted)
        throw ContentProblem::badSignature();
    ContentManifest manifest;
    try {
        const auto json = nlohmann::json::parse(payload->begin(), payload->end());
        const JsonIn in(json);
        manifest.v = in.required<std::int64_t>("v");
        manifest.kind = in.required<std::string>("kind");
        manifest.file = in.required<std::string>("file");
        manifest.version = in.required<std::string>("version");
        // Lowercased, as the offer's hash is, so the two compare equal regardless of case.
        manifest.sha256 = asciiLowercased(in.required<std::string>("sha256"));
        manifest.size = in.required<std::int64_t>("size");
        manifest.iat = in.required<std::int64_t>("iat");
    } catch (const std::exception&) {
        throw ContentProblem::malformed();
    }
    if (manifest.v != 1 || manifest.size < 0)
        throw ContentProblem::malformed();
    if (manifest.kind != kind)
        throw ContentProblem::wrongKind();
    // Only an issue time after now is refused. No expiry is checked here.
    if (manifest.iat > now)
        throw ContentProblem::notYetValid();
    return manifest;
}

void ContentFileService::check(std::span<const std::uint8_t> bytes, const ContentManifest& manifest)
{
    // Size is compared first, so a body of the wrong length is never hashed.
    if (static_cast<std::int64_t>(bytes.size()) != manifest.size)
        throw ContentProblem::size();
    if (sha256(bytes) != manifest.sha256)
        throw ContentProblem::checksum();
}

bool ContentFileService::verifyFeed(std::span<const std::uint8_t> body, const std::optional<std::string>& signature) const
{
    return CompatSignature::verify(body, signature, options_.feedKey);
}

std::pair<ContentOffer, ContentManifest> ContentFileService::offer(const std::string& kind, std::int64_t now) const
{
    if (sizeCap(kind) == 0)
        throw ContentProblem::wrongKind();
    // Example: kind "recipes" is asked for at base + "offer-recipes.json".
    const HttpsGet::Answer answer = fetch(options_.base + "offer-" + kind + ".json", offerCap);
    if (answer.tooLarge)
        throw ContentServiceError("bad_response", "the offer is too large");
    // 404 is the one status meaning nothing is offered.
    if (answer.status == 404)
        throw ContentServiceError(std::string(ContentServiceError::notAvailable), "nothing offered");
    if (answer.status != 200)
        throw ContentServiceError("bad_response", "status " + std::to_string(answer.status));
    ContentOffer offer;
    try {
        const auto json = objectOf(answer.body);
        const JsonIn in(json);
        offer.kind = in.required<std::string>("kind");
        offer.version = in.required<std::string>("version");
        offer.filename = in.required<std::string>("filename");
        offer.size = in.required<std::int64_t>("size");
        offer.sha256 = asciiLowercased(in.required<std::string>("sha256"));
        offer.url = in.required<std::string>("url");
        offer.expiresAt = in.required<std::int64_t>("expiresAt");
        offer.manifest = in.required<std::string>("manifest");
    } catch (const ContentServiceError&) {
        throw;
    } catch (const std::exception& error) {
        throw ContentServiceError("bad_response", error.what());
    }
    if (offer.kind != kind)
        throw ContentProblem::wrongKind();
    const ContentManifest manifest = verifyManifest(offer.manifest, kind, now);
    // Fields are checked in this order, and the first that differs is named.
    for (const auto& [field, same] : {std::pair {"version", offer.version == manifest.version},
                                      std::pair {"sha256", offer.sha256 == manifest.sha256},
                                      std::pair {"size", offer.size == manifest.size},
                                      std::pair {"filename", offer.filename == manifest.file}})
        if (!same)
            throw ContentProblem::mismatch(field);
    // The URL is checked only after the manifest has verified and matched.
    if (!onOwnHost(offer.url))
        throw ContentProblem::badURL();
    return {std::move(offer), manifest};
}

std::vector<std::uint8_t> ContentFileService::download(const ContentOffer& offer, const ContentManifest& manifest) const
{
    // The host is rechecked because download accepts any offer passed in.
    if (!onOwnHost(offer.url))
        throw ContentProblem::badURL();
    const std::int64_t cap = sizeCap(manifest.kind);
    // Unknown kinds have a cap of 0, so only an empty file gets past this.
    if (manifest.size > cap)
        throw ContentProblem::size();
    // The read limit is exactly the manifest's size, so an answer longer than the manifest says is
    // marked tooLarge.
    const HttpsGet::Answer answer = fetch(offer.url, static_cast<std::size_t>(manifest.size));
    // A body longer than the manifest says is refused before it is all read.
    if (answer.tooLarge)
        throw ContentProblem::size();
    if (answer.status != 200)
        throw ContentServiceError("bad_response", "status " + std::to_string(answer.status));
    const std::vector<std::uint8_t> bytes(answer.body.begin(), answer.body.end());
    check(bytes, manifest);
    return bytes;
}

RestoreImageOffer ContentFileService::restoreImage() const
{
    const HttpsGet::Answer answer = fetch(options_.base + "restore-image.json", offerCap);
    // Example: a 404 gives notAvailable, while an answer over the cap with status 200 gives
    // bad_response "status 200".
    if (answer.tooLarge || answer.status != 200)
        throw ContentServiceError(answer.status == 404 ? std::string(ContentServiceError::notAvailable) : "bad_response",
                                  "status " + std::to_string(answer.status));
    try {
        const auto json = objectOf(answer.body);
        const JsonIn in(json);
        // sha256 and size may be absent. The other three fields are required.
        return {in.required<std::string>("version"), in.required<std::string>("build"), in.required<std::string>("url"),
                in.optional<std::string>("sha256"), in.optional<std::int64_t>("size")};
    } catch (const ContentServiceError&) {
        throw;
    } catch (const std::exception& error) {
        throw ContentServiceError("bad_response", error.what());
    }
}

} // namespace amb
