/*
 * Checks the rules RestoreImageDownloader applies around a transfer: download refuses an
 * unconfirmed entry or an untrusted address before creating the folder, accepts only short plain
 * .ipsw names, and hands back a file already in the folder; the static verify compares a file
 * against whichever checksums are given. Every accepted download here finds its file already
 * present.
 */
#include "AmbVM/Catalog/CatalogError.h"
#include "AmbVM/Download/ImageDigest.h"
#include "AmbVM/Download/RestoreImageDownloader.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace amb {
namespace {
namespace fs = std::filesystem;

// Checksums of "abc".
const std::string abcSHA1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string abcSHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string emptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Url::parse is dereferenced unchecked, so every address passed in must parse; sha256 goes in the
// last field.
RestoreImageEntry appleEntry(const std::string& address, std::optional<std::string> sha256 = std::nullopt)
{
    return {"27.0", "25A1", *Url::parse(address), std::nullopt, std::move(sha256)};
}

// Turns a thrown CatalogError into a value for EXPECT_EQ, or nullopt when download returns; other
// exceptions pass through. confirmed defaults to true so only the address rule is tested.
std::optional<CatalogError> refusal(RestoreImageDownloader& downloader, const RestoreImageEntry& entry,
                                    const fs::path& folder, bool confirmed = true)
{
    try {
        downloader.download(entry, folder, confirmed);
    } catch (const CatalogError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(RestoreImageDownloaderRulesTest, RefusesBeforeTouchingAnything)
{
    test::TempFolder temp;
    const fs::path folder = temp / "RestoreImages";
    RestoreImageDownloader downloader;
    // With both an unconfirmed entry and a foreign host, confirmationRequired is reported, so
    // confirmation is checked first.
    EXPECT_EQ(refusal(downloader, appleEntry("https://evil.example/x.ipsw"), folder, false),
              CatalogError::confirmationRequired());
    // A known host over plain http is still refused.
    EXPECT_EQ(refusal(downloader, appleEntry("http://apple.com/x.ipsw"), folder),
              CatalogError::untrustedURL("http://apple.com/x.ipsw"));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(RestoreImageDownloaderRulesTest, AcceptsOnlyShortPlainIpswNames)
{
    test::TempFolder temp;
    RestoreImageDownloader downloader;
    const std::string base = "https://updates.cdn-apple.com/restore/";
    // 123 characters plus .ipsw makes 128, the longest name accepted; the 129-character name in
    // the refused list fails.
    const std::string longest = std::string(123, 'a') + ".ipsw";
    for (const std::string& name : std::vector<std::string>{"restore.ipsw", "a.b_c-d.ipsw", ".ipsw", longest}) {
        // An existing file and an entry without checksums: returned as it is, without any transfer.
        fs::create_directories(temp.path());
        std::ofstream(temp / name) << "x";
        EXPECT_EQ(downloader.download(appleEntry(base + name), temp.path(), true), temp / name) << name;
    }
    // Refused: an upper-case extension, an extra suffix, and any percent-encoded byte, whether a
    // space, a non-ASCII letter or a line break.
    for (const std::string& name : std::vector<std::string>{"restore.IPSW", "restore.ipsw.zip", "my%20restore.ipsw",
                                                            "r%C3%A9store.ipsw", "a%0D%0A.ipsw",
                                                            std::string(124, 'a') + ".ipsw"}) {
        EXPECT_EQ(refusal(downloader, appleEntry(base + name), temp / "never"), CatalogError::untrustedURL(base + name))
            << name;
    }
    EXPECT_FALSE(fs::exists(temp / "never"));
}

TEST(RestoreImageDownloaderRulesTest, VerifiesEveryGivenChecksum)
{
    test::TempFolder temp;
    const fs::path abc = temp / "abc";
    const fs::path empty = temp / "empty";
    std::ofstream(abc) << "abc";
    std::ofstream{empty};
    const auto upper = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    struct Case {
        fs::path file;
        std::optional<std::string> sha1, sha256;
        bool matches;
    };
    // Hex digits match case-insensitively, but a surrounding space or a prefix fails; when both
    // checksums are given, both must match.
    const std::vector<Case> cases{
        {abc, abcSHA1, std::nullopt, true},
        {abc, std::nullopt, abcSHA256, true},
        {abc, upper(abcSHA1), upper(abcSHA256), true},
        {abc, " " + abcSHA1, std::nullopt, false},
        {abc, std::nullopt, abcSHA256 + " ", false},
        {abc, "sha256:" + abcSHA256, std::nullopt, false},
        {abc, abcSHA1, emptySHA256, false},
        {abc, std::string(40, '0'), abcSHA256, false},
        {empty, std::nullopt, emptySHA256, true},
        {temp / "missing", std::nullopt, std::nullopt, true},
    };
    // The missing file with no checksums counts as a match, since nothing has to be read.
    for (const auto& c : cases)
        EXPECT_EQ(RestoreImageDownloader::verify(c.file, c.sha1, c.sha256), c.matches)
            << c.file << " " << c.sha1.value_or("-") << " " << c.sha256.value_or("-");
    // Once a checksum must be checked, the missing file raises std::system_error instead of
    // returning false.
    EXPECT_THROW(RestoreImageDownloader::verify(temp / "missing", abcSHA1, std::nullopt), std::system_error);
}

TEST(RestoreImageDownloaderRulesTest, CancelOnAnIdleDownloaderDoesNothing)
{
    test::TempFolder temp;
    std::ofstream(temp / "x.ipsw") << "abc";
    RestoreImageDownloader downloader;
    // Cancelling with nothing running does not affect the next call, which returns the existing
    // file whose content matches the given SHA-256.
    downloader.cancel();
    EXPECT_EQ(downloader.download(appleEntry("https://apple.com/x.ipsw", abcSHA256), temp.path(), true), temp / "x.ipsw");
}

} // namespace
} // namespace amb
