#pragma once

#include "Ambrel/App/ContentFileService.h"
#include "Support/LocalHttpsServer.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace amb::test {

// An Ed25519 key made for the run, and the maker's side of the content service built with it: signed manifests,
// offers and a signed feed, served as files by the local HTTPS server.
class ContentSigner {
public:
    ContentSigner();
    ~ContentSigner();
    ContentSigner(const ContentSigner&) = delete;
    ContentSigner& operator=(const ContentSigner&) = delete;

    std::string publicKey() const;
    // Standard base64 of the signature over the bytes.
    std::string signature(std::string_view bytes) const;
    // base64url(json) "." base64url(signature).
    std::string manifest(const nlohmann::json& payload) const;
    nlohmann::json payload(const std::string& kind, const std::string& file, const std::string& version,
                           const std::string& bytes, std::int64_t iat) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

std::string base64Url(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// A content service whose base is the server's "/files/" and which trusts only `signer`.
ContentFileService serviceFor(const LocalHttpsServer& server, const ContentSigner& signer);

} // namespace amb::test
