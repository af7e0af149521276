#pragma once

#include "AmbVM/Download/HttpsGet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The verified content of a manifest text.
struct ContentManifest {
    std::int64_t v = 1;
    std::string kind;
    std::string file;
    std::string version;
    std::string sha256;
    std::int64_t size = 0;
    std::int64_t iat = 0;
    bool operator==(const ContentManifest&) const = default;
};

// What the service offers for one kind, with the signed manifest text that vouches for it.
struct ContentOffer {
    std::string kind;
    std::string version;
    std::string filename;
    std::int64_t size = 0;
    std::string sha256;
    std::string url;
    std::int64_t expiresAt = 0;
    std::string manifest;
    bool operator==(const ContentOffer&) const = default;
};

struct RestoreImageOffer {
    std::string version;
    std::string build;
    std::string url;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size;
    bool operator==(const RestoreImageOffer&) const = default;
};

// The client of the maker's content server. Offers are JSON documents at "<base>offer-<kind>.json" (404: nothing
// offered) and "<base>restore-image.json"; a manifest is base64url(JSON) "." base64url(Ed25519 signature over
// those JSON bytes), trusted only under one of the keys the program was built with. Files are fetched only from
// the service's own host, each kind within its size cap. Blocking calls; any thread.
class ContentFileService {
public:
    struct Options {
        // "https://…/" ending in "/".
        std::string base;
        // Raw 32-byte Ed25519 public keys, base64.
        std::vector<std::string> manifestKeys;
        // The compatibility feed's key, base64.
        std::string feedKey;
        HttpsGet client;
    };

    static constexpr std::string_view kinds[] = {"guest-tools", "recipes", "launch-profiles"};
    // The largest file of a kind; 0 for an unknown kind.
    static std::int64_t sizeCap(std::string_view kind);

    explicit ContentFileService(Options options);
    // The maker's service with the keys built into the program.
    static ContentFileService standard();

    // Throws ContentServiceError (code "not_available" when nothing is offered) or ContentProblem.
    std::pair<ContentOffer, ContentManifest> offer(const std::string& kind, std::int64_t now) const;
    // The file's bytes, checked against the manifest. Throws ContentProblem or ContentServiceError.
    std::vector<std::uint8_t> download(const ContentOffer& offer, const ContentManifest& manifest) const;
    RestoreImageOffer restoreImage() const;

    // Throws ContentProblem: badSignature, malformed, wrongKind, notYetValid.
    ContentManifest verifyManifest(std::string_view text, std::string_view kind, std::int64_t now) const;
    // Throws ContentProblem: size, checksum.
    static void check(std::span<const std::uint8_t> bytes, const ContentManifest& manifest);
    bool verifyFeed(std::span<const std::uint8_t> body, const std::optional<std::string>& signature) const;

    static std::string sha256(std::span<const std::uint8_t> bytes);

private:
    HttpsGet::Answer fetch(const std::string& url, std::size_t cap) const;
    bool onOwnHost(const std::string& url) const;

    Options options_;
};

} // namespace amb
