/*
 * Loads the OpenSSL crypto library at run time and fills a table of its function pointers, which
 * digests, signature checks and random tokens call through. `get` takes the shared result of
 * `bind`, which is either the table or the loader's failure text, and turns a failure into
 * std::runtime_error on every call.
 */
#include "AmbCore/Support/CryptoLibrary.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/SharedLibrary.h"

#include <stdexcept>
#include <string>
#include <variant>

namespace amb {
namespace {

// The soname of OpenSSL 3's ABI.
constexpr const char* cryptoName = "libcrypto.so.3";

CryptoLibrary bind()
{
    const SharedLibrary library(cryptoName);
    CryptoLibrary crypto {};
// Each use looks up the symbol spelled exactly as the member's name and types it as that
// function's declaration in OpenSSL's headers.
#define AMB_BIND(member) crypto.member = library.function<decltype(::member)>(#member)
    AMB_BIND(EVP_Digest);
    AMB_BIND(EVP_DigestInit_ex);
    AMB_BIND(EVP_DigestUpdate);
    AMB_BIND(EVP_DigestFinal_ex);
    AMB_BIND(EVP_DigestVerifyInit);
    AMB_BIND(EVP_DigestVerify);
    AMB_BIND(EVP_MD_CTX_new);
    AMB_BIND(EVP_MD_CTX_free);
    AMB_BIND(EVP_PKEY_new_raw_public_key);
    AMB_BIND(EVP_PKEY_free);
    AMB_BIND(EVP_sha1);
    AMB_BIND(EVP_sha256);
    AMB_BIND(RAND_bytes);
    AMB_BIND(OPENSSL_cleanse);
#undef AMB_BIND
    return crypto;
}

} // namespace

const CryptoLibrary& CryptoLibrary::get()
{
    const auto& library = bindOnce(&bind);
    if (const auto* failure = std::get_if<std::string>(&library))
        throw std::runtime_error("cannot load OpenSSL: " + *failure);
    return std::get<CryptoLibrary>(library);
}

std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    const CryptoLibrary& crypto = CryptoLibrary::get();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto.EVP_Digest(bytes.data(), bytes.size(), digest, &length, crypto.EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute a SHA-256 digest");
    // EVP_Digest sets `length` to the digest's real size (32 bytes for SHA-256), so only those
    // bytes of the larger buffer are turned into hex.
    return lowerHex({digest, length});
}

} // namespace amb
