#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <span>
#include <string>

namespace amb {

// The OpenSSL functions the digests, the signature checks and the random tokens call. The library is loaded when
// one of them is first needed, never at a program's start. Each member has the name and type of the function in
// OpenSSL's headers.
struct CryptoLibrary {
    // The library, loaded once for the process; throws std::runtime_error with the loader's reason when it
    // cannot be loaded.
    static const CryptoLibrary& get();

    decltype(&::EVP_Digest) EVP_Digest;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::OPENSSL_cleanse) OPENSSL_cleanse;
};

// The SHA-256 digest of `bytes` in lower-case hexadecimal.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace amb
