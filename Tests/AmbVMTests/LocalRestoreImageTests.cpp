#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "AmbVMTests/ZipBuilder.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace amb {
namespace {
namespace fs = std::filesystem;
using Checksum = LocalRestoreImageInfo::Checksum;
using test::ZipMember;

std::string plist(const std::map<std::string, std::string>& values)
{
    std::string body;
    for (const auto& [key, xml] : values)
        body += "<key>" + key + "</key>" + xml;
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + body + "</dict></plist>";
}

std::string str(const std::string& text) { return "<string>" + text + "</string>"; }

const std::string restorePlist = plist({{"ProductVersion", str("27.0")},
                                        {"ProductBuildVersion", str("25A123")},
                                        {"SupportedProductTypes", "<array><string>VirtualMac2,1</string></array>"}});

// "abc" as the image's only other member keeps the archive's digests easy to state.
std::string imageZip(const std::string& plistText, const std::string& member = "Restore.plist")
{
    return test::buildZip({{.name = member, .data = plistText, .method = 8}});
}

std::optional<LocalRestoreImageError> refusalOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const LocalRestoreImageError& error) {
        return error;
    }
    return std::nullopt;
}

std::string sha256Of(const fs::path& file) { return *LocalRestoreImage::hashes(file, 0, false, true).sha256; }
std::string sha1Of(const fs::path& file) { return *LocalRestoreImage::hashes(file, 0, true, false).sha1; }

class LocalRestoreImageTest : public ::testing::Test {
protected:
    fs::path image(const std::string& bytes, const std::string& name = "image.ipsw")
    {
        test::writeFileAt(temp / name, bytes);
        return temp / name;
    }
    LocalRestoreImageInfo inspect(const fs::path& file, const std::vector<RestoreImageEntry>& known = {},
                                  const DigestProgress& progress = {}, std::uint64_t minimum = 0)
    {
        return LocalRestoreImage::inspect(file, 27, known, minimum, progress);
    }
    static RestoreImageEntry known(std::string build, std::optional<std::string> sha1, std::optional<std::string> sha256)
    {
        return {"27.0", std::move(build), *Url::parse("https://updates.cdn-apple.com/x.ipsw"), std::move(sha1),
                std::move(sha256)};
    }
    test::TempFolder temp;
};

TEST_F(LocalRestoreImageTest, SearchFoldersComeInOrderWithoutDuplicates)
{
    const fs::path home = temp / "home";
    const fs::path media = temp / "media" / "user";
    const fs::path runMedia = temp / "run" / "media" / "user";
    for (const auto& folder : {media / "Data", media / "Backup", media / ".hidden", runMedia / "Card"})
        fs::create_directories(folder);
    const auto folders = LocalRestoreImage::searchFolders(home / "Downloads" / "Ambrel.app/", home / "VMs" / "Ambrel/", home,
                                                          {runMedia, media, temp / "not-there"});
    std::vector<fs::path> expected{home / "VMs" / "RestoreImages", home / "Downloads", home / "Ambrel-testday-kit"};
    for (const auto& volume : {media / "Backup", media / "Data", runMedia / "Card"})
        for (const fs::path& sub : {fs::path(), fs::path("RestoreImages"), fs::path("Ambrel-testday-kit"),
                                    fs::path("Ambrel/RestoreImages")})
            expected.push_back(sub.empty() ? volume : volume / sub);
    // Paths compared as written; the first folder keeps its trailing separator-free form.
    std::vector<std::string> got, want;
    for (const auto& f : folders)
        got.push_back(fs::path(f).lexically_normal().string());
    for (const auto& f : expected)
        want.push_back(f.lexically_normal().string());
    EXPECT_EQ(got, want);

    EXPECT_EQ(LocalRestoreImage::searchFolders("/Applications/Ambrel.app", "/data/VMs", "/home/u", {temp / "missing"}).size(), 4u);
}

TEST_F(LocalRestoreImageTest, CandidatesAreRegularIpswFilesLargestFirst)
{
    const fs::path a = temp / "a";
    const fs::path b = temp / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    test::writeFileAt(a / "first20.ipsw", std::string(20, 'x'));
    test::writeFileAt(a / "big30.IPSW", std::string(30, 'x'));
    test::writeFileAt(b / "second20.ipsw", std::string(20, 'x'));
    test::writeFileAt(b / "image.ipsw.zip", std::string(90, 'x'));
    test::writeFileAt(b / ".hidden.ipsw", std::string(90, 'x'));
    fs::create_directories(b / "folder.ipsw");
    fs::create_symlink(a / "big30.IPSW", b / "link.ipsw");
    const auto found = LocalRestoreImage::candidates({a, temp / "missing", b, temp / "b" / ".." / "a"});
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(f.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"big30.IPSW", "first20.ipsw", "second20.ipsw"}));
}

TEST_F(LocalRestoreImageTest, RefusesFilesStepByStep)
{
    fs::create_directories(temp / "folder.ipsw");
    const auto good = image(imageZip(restorePlist));
    fs::create_symlink(good, temp / "link.ipsw");
    fs::create_symlink(temp / "gone", temp / "dangling.ipsw");
    image("plain", "x.dmg");
    const auto bytesOf = [](const std::string& plistText, const std::string& member = "Restore.plist") {
        return imageZip(plistText, member);
    };
    using E = LocalRestoreImageError;
    struct Case {
        std::string name;
        std::string bytes; // empty: the file is prepared above
        E error;
    };
    const std::vector<Case> cases{
        {"missing.ipsw", "", E::notFound((temp / "missing.ipsw").string())},
        {"dangling.ipsw", "", E::notFound((temp / "dangling.ipsw").string())},
        {"folder.ipsw", "", E::notARegularFile("folder.ipsw")},
        {"link.ipsw", "", E::notARegularFile("link.ipsw")},
        {"x.dmg", "", E::wrongExtension("x.dmg")},
        {"text.ipsw", std::string(5000, 't'), E::notARestoreImage("not a zip archive")},
        {"nested.ipsw", bytesOf(restorePlist, "Firmware/Restore.plist"), E::notARestoreImage("no Restore.plist inside")},
        {"list.ipsw",
         test::buildZip({{.name = "BuildManifest.plist", .data = restorePlist}, {.name = "Restore.plist", .data = "<plist><array/></plist>"}}),
         E::notARestoreImage("Restore.plist can’t be read")},
        {"noversion.ipsw", bytesOf(plist({{"ProductVersion", str("")}, {"BuildVersion", str("1")}})),
         E::notARestoreImage("no macOS version inside")},
        {"numberbuild.ipsw",
         bytesOf(plist({{"ProductVersion", str("27.0")}, {"ProductBuildVersion", "<integer>1</integer>"}, {"BuildVersion", str("25A1")}})),
         E::notARestoreImage("no macOS version inside")},
        {"beta.ipsw", bytesOf(plist({{"ProductVersion", str("27.0 beta")}, {"BuildVersion", str("25A1")}})),
         E::notARestoreImage("unexpected version text")},
        {"longbuild.ipsw", bytesOf(plist({{"ProductVersion", str("27.0")}, {"BuildVersion", str(std::string(21, 'A'))}})),
         E::notARestoreImage("unexpected version text")},
        {"old.ipsw", bytesOf(plist({{"ProductVersion", str("26.4")}, {"BuildVersion", str("24E1")}})), E::wrongMajor("26.4", 27)},
        {"crc.ipsw", test::buildZip({{.name = "Restore.plist", .data = restorePlist, .crc = 7}}),
         E::notARestoreImage("Restore.plist fails its CRC")},
    };
    for (const auto& c : cases) {
        if (!c.bytes.empty())
            image(c.bytes, c.name);
        const auto error = refusalOf([&] { inspect(temp / c.name); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.error) << c.name << ": " << error->what();
    }
    EXPECT_EQ(E::wrongMajor("26.4", 27).description(), "This restore image is macOS 26.4. Ambrel’s virtual Mac uses macOS 27.");
}

TEST_F(LocalRestoreImageTest, ReadsEitherVersionListAndItsFields)
{
    const auto both = image(test::buildZip({{.name = "BuildManifest.plist", .data = plist({{"ProductVersion", str("27.9")}, {"BuildVersion", str("9Z9")}})},
                                            {.name = "Restore.plist", .data = restorePlist, .method = 8}}));
    const auto info = inspect(both);
    EXPECT_EQ(info.productVersion, "27.0");
    EXPECT_EQ(info.buildVersion, "25A123");
    EXPECT_EQ(info.supportedProductTypes, std::vector<std::string>{"VirtualMac2,1"});
    EXPECT_EQ(info.checksum, Checksum::notAvailable());
    EXPECT_FALSE(info.vzBuild);

    const auto manifestOnly = image(imageZip(plist({{"ProductVersion", str("27.0.1")}, {"BuildVersion", str("25A123")},
                                                    {"SupportedProductTypes", "<array><integer>1</integer></array>"}}),
                                             "BuildManifest.plist"),
                                    "manifest.ipsw");
    const auto other = inspect(manifestOnly);
    EXPECT_EQ(other.buildVersion, "25A123");
    EXPECT_TRUE(other.supportedProductTypes.empty());

    // Digits of any script count as numeric in the version text.
    const auto arabic = image(imageZip(plist({{"ProductVersion", str("\u0662\u0667.\u0660")}, {"BuildVersion", str("B1")}})),
                              "arabic.ipsw");
    EXPECT_EQ(LocalRestoreImage::inspect(arabic, 0, {}, 0).productVersion, "\u0662\u0667.\u0660");

    LocalRestoreImageInfo sized = info;
    sized.sizeBytes = 15'234'567'890;
    EXPECT_EQ(sized.summary(), "macOS 27.0 (25A123) · 15.2 GB");
}

TEST_F(LocalRestoreImageTest, SizeBoundaryOnSparseFiles)
{
    // Past 4 GiB the offsets only fit ZIP64 fields.
    const ZipMember member{.name = "Restore.plist", .data = restorePlist, .zip64Fields = true};
    const std::string zip = test::buildZip({member}, {.zip64End = true});
    const std::uint64_t boundary = LocalRestoreImage::minimumBytes;
    test::writeFileAt(temp / "short.ipsw", zip, boundary - 1 - zip.size());
    const auto small = refusalOf([&] { inspect(temp / "short.ipsw", {}, {}, boundary); });
    ASSERT_TRUE(small);
    EXPECT_EQ(small->kind(), LocalRestoreImageError::Kind::tooSmall);
    EXPECT_EQ(small->description(),
              "This file is only 5.0 GB — a complete macOS restore image is well over 10 GB. The copy is probably incomplete.");

    test::writeFileAt(temp / "exact.ipsw", test::buildZip({member}, {.zip64End = true, .startOffset = boundary - zip.size()}),
                      boundary - zip.size());
    ASSERT_EQ(fs::file_size(temp / "exact.ipsw"), boundary);
    EXPECT_EQ(inspect(temp / "exact.ipsw", {}, {}, boundary).sizeBytes, boundary);
}

TEST_F(LocalRestoreImageTest, CatalogChecksumsDecideBeforeTheSidecar)
{
    const auto file = image(imageZip(restorePlist));
    const std::string sha1 = sha1Of(file);
    const std::string sha256 = sha256Of(file);
    std::ofstream(temp / "image.ipsw.sha256") << std::string(64, '0');
    struct Case {
        std::vector<RestoreImageEntry> known;
        std::optional<Checksum> verified;
        std::string mismatch;
    };
    const std::vector<Case> cases{
        {{known("25A123", sha1, std::nullopt)}, Checksum::verifiedCatalog("SHA-1"), ""},
        {{known("25A123", std::nullopt, sha256)}, Checksum::verifiedCatalog("SHA-256"), ""},
        {{known("other", std::nullopt, std::string(64, '1')), known("25A123", sha1, sha256)},
         Checksum::verifiedCatalog("SHA-256"), ""},
        {{known("25A123", std::string(40, '0'), std::string(64, '0'))}, std::nullopt, "SHA-256"},
        {{known("25A123", std::string(40, '0'), sha256)}, std::nullopt, "SHA-1"},
        {{known("25a123", sha1, std::nullopt), known("25A123", std::nullopt, std::nullopt)}, std::nullopt, "image.ipsw.sha256"},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(inspect(file, c.known).checksum, c.verified);
        } catch (const LocalRestoreImageError& error) {
            EXPECT_EQ(error, LocalRestoreImageError::checksumMismatch(c.mismatch));
        }
    }
}

TEST_F(LocalRestoreImageTest, SidecarRules)
{
    const auto file = image(imageZip(restorePlist));
    const std::string sha256 = sha256Of(file);
    std::string upper = sha256;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const fs::path sidecar = temp / "image.ipsw.sha256";
    struct Case {
        std::string what;
        std::string text;
        bool usable;
    };
    const std::vector<Case> cases{
        {"digest only", sha256, true},
        {"tool line in upper case", upper + "  image.ipsw\n", true},
        {"leading blanks and tabs", "\n\t " + sha256, true},
        {"carriage return", sha256 + "\r\n", false},
        {"63 digits", sha256.substr(1), false},
        {"65 digits", sha256 + "0", false},
        {"not hexadecimal", "g" + sha256.substr(1), false},
        {"too large", sha256 + std::string(4097 - 64, ' '), false},
        {"only blanks", "  \n", false},
        {"not UTF-8", sha256 + " \xFF", false},
    };
    for (const auto& c : cases) {
        fs::remove(sidecar);
        std::ofstream(sidecar, std::ios::binary) << c.text;
        EXPECT_EQ(LocalRestoreImage::sidecarSHA256(file).has_value(), c.usable) << c.what;
        EXPECT_EQ(inspect(file).checksum, c.usable ? Checksum::verifiedSidecar() : Checksum::notAvailable()) << c.what;
    }
    fs::remove(sidecar);
    std::ofstream(temp / "real.sha256") << sha256;
    fs::create_symlink(temp / "real.sha256", sidecar);
    EXPECT_FALSE(LocalRestoreImage::sidecarSHA256(file));

    fs::remove(sidecar);
    std::ofstream(sidecar) << std::string(64, 'a');
    EXPECT_EQ(refusalOf([&] { inspect(file); }), LocalRestoreImageError::checksumMismatch("image.ipsw.sha256"));

    fs::remove(sidecar);
    bool called = false;
    EXPECT_EQ(inspect(file, {}, [&](double) { called = true; }).checksum, Checksum::notAvailable());
    EXPECT_FALSE(called);
}

TEST_F(LocalRestoreImageTest, HashProgressFollowsWholePercentages)
{
    const fs::path file = temp / "24mib";
    test::writeFileAt(file, std::string(3 * digestChunkBytes, 'h'));
    std::vector<double> seen;
    const auto record = [&](double f) { seen.push_back(f); };
    LocalRestoreImage::hashes(file, 3 * digestChunkBytes, false, true, record);
    EXPECT_EQ(seen, (std::vector<double>{0.33, 0.66, 1.0}));

    // An unknown size counts every chunk as done; a size too small keeps reporting, never above 1.
    seen.clear();
    LocalRestoreImage::hashes(file, 0, true, false, record);
    EXPECT_EQ(seen, std::vector<double>{1.0});

    seen.clear();
    LocalRestoreImage::hashes(file, digestChunkBytes, false, true, record);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 1.0, 1.0}));

    const fs::path empty = temp / "empty";
    test::writeFileAt(empty, "");
    seen.clear();
    EXPECT_EQ(*LocalRestoreImage::hashes(empty, 0, false, true, record).sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace amb
