/*
 * Implements ContentSigner as the publisher side for the tests. It makes an Ed25519 key with
 * OpenSSL, signs bytes with it and builds manifests of the form base64url(JSON) "."
 * base64url(signature). It also provides helpers for base64url and SHA-256 hex, and serviceFor,
 * which builds a ContentFileService that trusts only this signer's key and the local server's
 * certificate.
 */
#include "ContentSigner.h"

#include "AmbCore/Json/Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace amb::test {

// Owns the OpenSSL key and frees it when the signer is destroyed.
struct ContentSigner::Key {
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

ContentSigner::ContentSigner() : key_(std::make_unique<Key>())
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_->key) != 1)
        throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(context);
}

ContentSigner::~ContentSigner() = default;

std::string ContentSigner::publicKey() const
{
    // An Ed25519 public key is 32 raw bytes, encoded as standard base64.
    std::uint8_t raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_->key, raw, &length);
    return Base64::encode(std::span(raw, length));
}

std::string ContentSigner::signature(std::string_view bytes) const
{
    // An Ed25519 signature is 64 bytes. Ed25519 signs the message directly, so DigestSignInit is
    // given no digest.
    std::uint8_t signature[64];
    std::size_t length = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->key);
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);
    return Base64::encode(std::span(signature, length));
}

// Turns standard base64 into the URL-safe alphabet, mapping '+' to '-' and '/' to '_', and strips
// the '=' padding.
std::string base64Url(std::string_view bytes)
{
    std::string text = Base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::string sha256Hex(std::string_view bytes)
{
    return ContentFileService::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string ContentSigner::manifest(const nlohmann::json& payload) const
{
    const std::string json = payload.dump();
    // signature() returns standard base64, so it is decoded and re-encoded as base64url for the
    // manifest.
    const auto signatureBytes = Base64::decode(signature(json));
    return base64Url(json) + "."
        + base64Url(std::string_view(reinterpret_cast<const char*>(signatureBytes->data()), signatureBytes->size()));
}

nlohmann::json ContentSigner::payload(const std::string& kind, const std::string& file, const std::string& version,
                                      const std::string& bytes, std::int64_t iat) const
{
    // The fields a manifest payload carries. The size and sha256 are taken from `bytes`, and iat
    // is the signing time in Unix seconds.
    return {{"v", 1},        {"kind", kind}, {"file", file}, {"version", version}, {"sha256", sha256Hex(bytes)},
            {"size", static_cast<std::int64_t>(bytes.size())}, {"iat", iat}};
}

// The same public key is trusted for both manifests and the feed, and the server's certificate
// serves as the CA bundle.
ContentFileService serviceFor(const LocalHttpsServer& server, const ContentSigner& signer)
{
    ContentFileService::Options options;
    options.base = server.url("/files/");
    options.manifestKeys = {signer.publicKey()};
    options.feedKey = signer.publicKey();
    options.client.caBundle = server.certificate();
    return ContentFileService(std::move(options));
}

} // namespace amb::test
