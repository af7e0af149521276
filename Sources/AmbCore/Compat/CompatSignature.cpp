/*
 * Checks an Ed25519 signature over exact bytes through the crypto library's EVP interface. The
 * signature and the key arrive as base64 text and are trimmed, then decoded to exactly 64 and 32
 * bytes. Then the key and a verify context are built, and unique_ptr deleters free them. Every
 * failure along the way, including a crypto library that cannot be obtained, yields false rather
 * than an exception.
 */
#include "AmbCore/Compat/CompatSignature.h"

#include "AmbCore/Json/Base64.h"
#include "AmbCore/Support/CryptoLibrary.h"

#include <exception>
#include <memory>

namespace amb::CompatSignature {
namespace {

std::string_view trimmed(std::string_view text)
{
    // Only space, tab, CR and LF are stripped, so base64 pasted with a trailing newline still
    // decodes.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Strict standard base64 of exactly `length` bytes.
std::optional<Bytes> decodeExactly(std::string_view text, std::size_t length)
{
    auto bytes = Base64::decode(trimmed(text));
    // The length check rejects well-formed base64 of the wrong size, such as a 48-byte value where
    // 64 are required.
    if (!bytes || bytes->size() != length)
        return std::nullopt;
    return bytes;
}

struct KeyFree {
    // Each deleter frees through the same library object that allocated the pointer.
    void operator()(EVP_PKEY* key) const { CryptoLibrary::get().EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { CryptoLibrary::get().EVP_MD_CTX_free(context); }
};

} // namespace

bool verify(std::span<const std::uint8_t> bytes, const std::optional<std::string>& signature, std::string_view publicKeyBase64)
{
    if (!signature)
        return false;
    // Ed25519 signatures are 64 bytes and raw public keys 32.
    const auto signatureBytes = decodeExactly(*signature, 64);
    const auto keyBytes = decodeExactly(publicKeyBase64, 32);
    if (!signatureBytes || !keyBytes)
        return false;
    const CryptoLibrary* crypto = nullptr;
    try {
        // get() may throw; that is handled here instead of being passed on to the caller.
        crypto = &CryptoLibrary::get();
    } catch (const std::exception&) {
        // What cannot be checked is not signed.
        return false;
    }
    const std::unique_ptr<EVP_PKEY, KeyFree> key(
        crypto->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, keyBytes->data(), keyBytes->size()));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(crypto->EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the message itself, so no digest is named and the one-shot DigestVerify is
    // used instead of update and final calls.
    if (crypto->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a result of exactly 1 counts; 0 means a mismatch and negative values mean an error.
    return crypto->EVP_DigestVerify(context.get(), signatureBytes->data(), signatureBytes->size(), bytes.data(),
                                    bytes.size()) == 1;
}

} // namespace amb::CompatSignature
