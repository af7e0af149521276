/*
 * Tests CompatUpdater, which checks a downloaded compatibility document in a fixed order: HTTPS
 * source, size, signature through an injected verifier, then decoding. Also tests its newer rule,
 * which picks between two databases by their stamps. CompatSignature checks a base64 Ed25519
 * signature over the exact bytes. A test-only signer built on OpenSSL makes real signatures to
 * check against.
 */
#include "AmbCore/Compat/CompatError.h"
#include "AmbCore/Compat/CompatSignature.h"
#include "AmbCore/Compat/CompatUpdater.h"
#include "AmbCore/Wire/Bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

namespace amb {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::string validDocument = R"({"schema": 1, "updated": "2026-02", "apps": []})";

// Records the result as text and how many times the injected verifier ran, which shows at which
// step validation stopped.
struct Outcome {
    std::string result;
    int verifyCalls = 0;
};

Outcome validate(const Bytes& bytes, const std::string& from, bool signatureValid = true)
{
    Outcome outcome;
    // The stub ignores its arguments and returns the chosen answer, so each case sets the
    // signature outcome without any keys.
    const CompatUpdater::Verify verify = [&](std::span<const std::uint8_t>, const std::optional<std::string>&) {
        ++outcome.verifyCalls;
        return signatureValid;
    };
    try {
        const auto db = CompatUpdater::validate(bytes, from, "sig", verify);
        outcome.result = "ok " + db.updated.value_or("");
    } catch (const CompatError& error) {
        outcome.result = error.description();
    } catch (const JsonError&) {
        outcome.result = "format";
    }
    return outcome;
}

TEST(CompatUpdaterTest, ValidationOrder)
{
    const Bytes doc = bytesOf(validDocument);
    const std::string https = "https://example.invalid/compat/v1.json";
    struct Case {
        Bytes bytes;
        std::string from;
        bool signatureValid;
        std::string result;
        int verifyCalls;
    };
    Bytes limit = bytesOf(validDocument);
    // Padding with spaces keeps the JSON valid while filling exactly maxBytes; one more byte goes
    // over.
    limit.resize(CompatUpdater::maxBytes, ' ');
    Bytes over = limit;
    over.push_back(' ');
    // The verifier count shows the order. Scheme and size are refused before any verify call, a
    // bad signature stops before decoding, and format and schema errors appear only after the
    // signature passes. The scheme test needs an exact lower-case prefix, and an over-large http
    // document reports notHTTPS, so the scheme is checked before the size.
    const Case cases[] = {
        {doc, https, true, "ok 2026-02", 1},
        {doc, "http://example.invalid/compat/v1.json", true, "notHTTPS", 0},
        {doc, "file:///tmp/v1.json", true, "notHTTPS", 0},
        {doc, "example.invalid/compat/v1.json", true, "notHTTPS", 0},
        {doc, "HTTPS://example.invalid/compat/v1.json", true, "notHTTPS", 0},
        {over, "http://example.invalid", false, "notHTTPS", 0},
        {limit, https, true, "ok 2026-02", 1},
        {over, https, true, "tooLarge", 0},
        {doc, https, false, "badSignature", 1},
        {bytesOf("{not json"), https, true, "format", 1},
        {bytesOf(R"({"schema": 2, "apps": []})"), https, true, "unsupportedSchema(2)", 1},
    };
    for (const auto& c : cases) {
        const auto outcome = validate(c.bytes, c.from, c.signatureValid);
        EXPECT_EQ(outcome.result, c.result) << c.from << " " << c.bytes.size();
        EXPECT_EQ(outcome.verifyCalls, c.verifyCalls) << c.result;
    }
    EXPECT_EQ(CompatUpdater::remoteURL().value_or("").substr(0, 8), "https://");
    EXPECT_TRUE(CompatUpdater::remoteURL()->ends_with("/compat/v1.json"));
}

TEST(CompatUpdaterTest, NewerComparesStampsAsText)
{
    const auto stamped = [](std::optional<std::string> stamp, std::string name = "x") {
        CompatDatabase db;
        db.updated = std::move(stamp);
        db.apps.push_back({name, name, std::nullopt, CompatDatabase::Status::works, std::nullopt, std::nullopt, std::nullopt});
        return db;
    };
    const auto pick = [](const std::optional<CompatDatabase>& candidate, const CompatDatabase& current) {
        return CompatUpdater::newer(candidate, current).apps.front().name;
    };
    // A missing candidate, or one with no stamp or an empty stamp, keeps the current database. Any
    // non-empty stamp beats a current one without a stamp, and equal stamps keep the current one.
    EXPECT_EQ(pick(std::nullopt, stamped("1", "cur")), "cur");
    EXPECT_EQ(pick(stamped(std::nullopt, "new"), stamped(std::nullopt, "cur")), "cur");
    EXPECT_EQ(pick(stamped("a", "new"), stamped(std::nullopt, "cur")), "new");
    EXPECT_EQ(pick(stamped("", "new"), stamped(std::nullopt, "cur")), "cur");
    EXPECT_EQ(pick(stamped("5", "new"), stamped("5", "cur")), "cur");
    // Stamps compare as text, so 9 is newer than 10 while 09 is not.
    EXPECT_EQ(pick(stamped("9", "new"), stamped("10", "cur")), "new");
    EXPECT_EQ(pick(stamped("09", "new"), stamped("10", "cur")), "cur");
    EXPECT_EQ(pick(stamped("2026-01-02", "new"), stamped("2026-01-01", "cur")), "new");
    EXPECT_EQ(pick(stamped("2026-01", "new"), stamped("2026-01-01", "cur")), "cur"); // a prefix sorts first
    // Canonically equal stamps (precomposed é against e + combining acute) are equal.
    EXPECT_EQ(pick(stamped("caf\u00e9", "new"), stamped("cafe\u0301", "cur")), "cur");
    // Scalar order, not UTF-16 order: U+FF5E sorts before U+1F600.
    EXPECT_EQ(pick(stamped("\U0001F600", "new"), stamped("\uFF5E", "cur")), "new");
}

// A signing key made for the test; the product only ever holds public keys.
class Ed25519Signer {
public:
    // Each signer generates its own Ed25519 key pair through an OpenSSL key generation context,
    // which the unique_ptr frees on return.
    Ed25519Signer()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                            &EVP_PKEY_CTX_free);
        EVP_PKEY* raw = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(context.get(), &raw), 1);
        key_.reset(raw);
    }

    std::string publicKey() const
    {
        // An Ed25519 public key is 32 raw bytes; length goes in as the buffer size and comes back
        // as the count written.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        return base64(raw, length);
    }

    std::string sign(const Bytes& bytes) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        // Ed25519 signs the message in one pass, so no digest is named and the one-shot DigestSign
        // call is used; the signature is 64 bytes.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature, &length, bytes.data(), bytes.size());
        return base64(signature, length);
    }

    static std::string base64(const unsigned char* bytes, size_t length)
    {
        // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes plus a closing
        // NUL, so 32 bytes need 45 places; trimming to the returned count drops the NUL and leaves
        // 44.
        std::string out(4 * ((length + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length));
        out.resize(static_cast<std::size_t>(written));
        return out;
    }

private:
    // Owns the key and frees it with EVP_PKEY_free; it stays null until the constructor fills it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

TEST(CompatSignatureTest, Ed25519OverTheExactBytes)
{
    const Ed25519Signer signer;
    const Bytes doc = bytesOf(validDocument);
    const std::string signature = signer.sign(doc);
    const std::string key = signer.publicKey();
    Bytes changed = doc;
    // The last byte of the document is changed and the first signature character is swapped for a
    // different one, so each differs from the original by one character.
    changed.back() = ' ';
    std::string flipped = signature;
    flipped[0] = flipped[0] == 'A' ? 'B' : 'A';

    EXPECT_TRUE(CompatSignature::verify(doc, signature, key));
    // Whitespace around the signature text is tolerated. A missing, empty, non-base64 or truncated
    // signature, another signer's key or a malformed key all fail.
    EXPECT_TRUE(CompatSignature::verify(doc, " " + signature + "\r\n", key));
    EXPECT_FALSE(CompatSignature::verify(changed, signature, key));
    EXPECT_FALSE(CompatSignature::verify(doc, flipped, key));
    EXPECT_FALSE(CompatSignature::verify(doc, std::nullopt, key));
    EXPECT_FALSE(CompatSignature::verify(doc, "", key));
    EXPECT_FALSE(CompatSignature::verify(doc, "not base64!", key));
    EXPECT_FALSE(CompatSignature::verify(doc, signature.substr(0, 40), key));
    EXPECT_FALSE(CompatSignature::verify(doc, signature, Ed25519Signer().publicKey()));
    EXPECT_FALSE(CompatSignature::verify(doc, signature, "short"));
    EXPECT_FALSE(CompatSignature::verify(doc, signature)); // the built-in key is the maker's, not the test's

    // With a real verifier in place, a correctly signed document passes every step and decodes.
    const auto db = CompatUpdater::validate(doc, "https://example.invalid/compat/v1.json", signature,
                                            [&](auto bytes, const auto& text) { return CompatSignature::verify(bytes, text, key); });
    EXPECT_EQ(db.updated, "2026-02");
}

} // namespace
} // namespace amb
