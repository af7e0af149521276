/*
 * Tests the ZIP directory reader and its member reads on archives that buildZip makes. The
 * archives are written to a per-test temporary folder and are often patched at fixed offsets of
 * the end record, the ZIP64 record and locator, or a header. zipErrorOf turns a thrown ZipError
 * into its text, so each table case compares one message, with "(no error)" meaning success.
 * endRecord and centralOffset assume the archive has no comment, since they take the end record to
 * be the last 22 bytes.
 */
#include "AmbVM/Zip/CRC32.h"
#include "AmbVM/Zip/ZipDirectory.h"
#include "AmbVMTests/ZipBuilder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace amb {
namespace {

using test::buildZip;
using test::ZipLayout;
using test::ZipMember;

// Only ZipError is caught, so any other exception still fails the test instead of passing as a
// text.
std::string zipErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ZipDirectory::ZipError& error) {
        return error.text();
    }
    return "(no error)";
}

// Where the end record of an archive without comment begins, and the fields inside it.
std::size_t endRecord(const std::string& zip) { return zip.size() - 22; }
// Reads the little-endian 32-bit directory offset at byte 16 of the end record. The top byte is
// widened before its 24-bit shift, so values from 0x80 up stay clear of int's sign bit.
std::size_t centralOffset(const std::string& zip)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(zip.data() + endRecord(zip) + 16);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
}

class ZipDirectoryTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& bytes, const std::string& name = "a.zip")
    {
        const auto file = folder / name;
        test::writeFileAt(file, bytes);
        return file;
    }
    test::TempFolder folder;
};

// 0xCBF43926 is the standard CRC-32 check value of the nine digits. Empty input gives 0 because
// the initial and final inversions cancel.
TEST(CRC32Test, StandardCheckValueAndEmptyInput)
{
    const std::string check = "123456789";
    EXPECT_EQ(CRC32::checksum({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(CRC32::checksum({}), 0u);
    EXPECT_EQ(CRC32::table()[1], 0x77073096u);
}

TEST_F(ZipDirectoryTest, ListsAndReadsStoredAndDeflatedMembers)
{
    const std::string text(5000, 'x');
    const auto file = write(buildZip({{.name = "a/stored.txt", .data = "hello"}, {.name = "big.txt", .data = text, .method = 8}}));
    const ZipDirectory zip(file);
    ASSERT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(zip.fileSize(), std::filesystem::file_size(file));
    const auto& stored = zip.entries()[0];
    EXPECT_EQ(stored.name, "a/stored.txt");
    EXPECT_EQ(stored.method, 0);
    EXPECT_EQ(stored.localHeaderOffset, 0u);
    EXPECT_EQ(stored.uncompressedSize, 5u);
    const auto& deflated = zip.entries()[1];
    EXPECT_EQ(deflated.method, 8);
    // 5000 equal bytes deflate to well below their size.
    EXPECT_LT(deflated.compressedSize, deflated.uncompressedSize);

    // A limit equal to the size is accepted.
    const auto a = zip.read(stored, 5);
    EXPECT_EQ(std::string(a.begin(), a.end()), "hello");
    const auto b = zip.read(deflated, 16 << 20);
    EXPECT_EQ(std::string(b.begin(), b.end()), text);
}

TEST_F(ZipDirectoryTest, FindsTheEndRecordBehindCommentsThatReachTheEnd)
{
    // A comment holding an end-record signature: its comment length does not reach the end, so it is passed over.
    const std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "tail text";
    const ZipDirectory withFake(write(buildZip({{.name = "m", .data = "1"}}, {.comment = fake}), "fake.zip"));
    EXPECT_EQ(withFake.entries().size(), 1u);

    // 65535 is the longest comment the 16-bit length allows, which puts the real end record 65557
    // bytes before the end of the file.
    const ZipDirectory longest(write(buildZip({{.name = "m", .data = "1"}, {.name = "n", .data = "2"}},
                                              {.comment = std::string(65535, 'c'), .zip64End = true}),
                                     "long.zip"));
    ASSERT_EQ(longest.entries().size(), 2u);
    EXPECT_EQ(longest.entries()[1].name, "n");
}

TEST_F(ZipDirectoryTest, WidensFieldsFromZip64Blocks)
{
    const auto file = write(buildZip({{.name = "x", .data = std::string(300, 'q'), .method = 8, .zip64Fields = true}},
                                     {.zip64End = true}));
    const ZipDirectory zip(file);
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(zip.entries()[0].uncompressedSize, 300u);
    EXPECT_EQ(zip.entries()[0].localHeaderOffset, 0u);
    const auto data = zip.read(zip.entries()[0], 300);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(300, 'q'));

    // A block that holds only the uncompressed size leaves the other fields all-ones.
    std::string partial = buildZip({{.name = "x", .data = "abcd", .zip64Fields = true}});
    // 46 is the fixed central-header size, 1 is the name "x", and 2 skips the block's ID, reaching
    // its data-size field. 8 bytes hold only the uncompressed size, which comes first, so the
    // compressed size stays all-ones.
    const std::size_t blockSize = centralOffset(partial) + 46 + 1 + 2;
    test::putU16(partial, blockSize, 8);
    const ZipDirectory widened(write(partial, "partial.zip"));
    EXPECT_EQ(widened.entries()[0].uncompressedSize, 4u);
    EXPECT_EQ(widened.entries()[0].compressedSize, 4294967295u);
}

TEST_F(ZipDirectoryTest, NamesThatAreNotUtf8GetTheReplacementCharacter)
{
    const ZipDirectory zip(write(buildZip({{.name = "a\xFF" "b", .data = ""}})));
    // 0xFF cannot occur in UTF-8, so it becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(zip.entries()[0].name, "a\xEF\xBF\xBD" "b");
}

TEST_F(ZipDirectoryTest, CountsOnlyTheHeadersTheEndRecordAnnounces)
{
    std::string zip = buildZip({{.name = "one", .data = "1"}, {.name = "two", .data = "2"}});
    // Byte 10 of the end record is the total entry count; with 1 there, the second central header
    // is never read.
    test::putU16(zip, endRecord(zip) + 10, 1);
    const ZipDirectory counted(write(zip));
    ASSERT_EQ(counted.entries().size(), 1u);
    EXPECT_EQ(counted.entries()[0].name, "one");
}

TEST_F(ZipDirectoryTest, RefusesBrokenDirectories)
{
    const std::string plain = buildZip({{.name = "m", .data = "data"}});
    const std::string zip64 = buildZip({{.name = "m", .data = "data"}}, {.zip64End = true});
    // The 20-byte locator sits just before the 22-byte end record, and the 56-byte ZIP64 end
    // record sits just before the locator.
    const std::size_t locator = zip64.size() - 22 - 20;
    const std::size_t record = locator - 56;
    // Takes the bytes by value, so each case patches its own copy.
    const auto patched = [](std::string bytes, const std::function<void(std::string&)>& patch) {
        patch(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* text;
    };
    // Patched fields: end record +10 is the entry count (0xFFFF asks for ZIP64, which plain lacks)
    // and +16 the directory offset. Locator +8 is the record offset: size - 55 leaves one byte too
    // few for the 56-byte record, and 0 points at a local header. Record +32 is the entry count
    // and +40 the directory size. Central header +28 is the name length.
    const std::vector<Case> cases{
        {"21 bytes", std::string(21, '\0'), "not a zip archive"},
        {"no end record", std::string(4096, 'z'), "not a zip archive"},
        {"ZIP64 without locator",
         patched(plain, [](std::string& b) { test::putU16(b, b.size() - 22 + 10, 0xFFFF); }), "ZIP64 locator missing"},
        {"locator beyond the file",
         patched(zip64, [&](std::string& b) { test::putU64(b, locator + 8, b.size() - 55); }), "ZIP64 record out of range"},
        {"locator at no record", patched(zip64, [&](std::string& b) { test::putU64(b, locator + 8, 0); }), "ZIP64 record missing"},
        {"directory of 64 MiB + 1",
         patched(zip64, [&](std::string& b) { test::putU64(b, record + 40, (64u << 20) + 1); }), "central directory out of range"},
        {"200,001 entries", patched(zip64, [&](std::string& b) { test::putU64(b, record + 32, 200001); }),
         "central directory out of range"},
        {"offset beyond the file", patched(plain, [](std::string& b) { test::putU32(b, b.size() - 22 + 16, 1u << 30); }),
         "central directory out of range"},
        {"fewer headers than counted", patched(plain, [](std::string& b) { test::putU16(b, b.size() - 22 + 10, 2); }),
         "damaged central directory"},
        {"header without signature", patched(plain, [](std::string& b) { b[centralOffset(b)] = 'X'; }),
         "damaged central directory"},
        {"name running past the directory",
         patched(plain, [](std::string& b) { test::putU16(b, centralOffset(b) + 28, 500); }), "damaged central directory"},
    };
    for (const auto& c : cases) {
        const auto file = write(c.bytes);
        // The ZipDirectory is built inside the action, so its constructor's error is caught;
        // c.what names a failing case.
        EXPECT_EQ(zipErrorOf([&] { ZipDirectory zip(file); }), c.text) << c.what;
    }
    // The apostrophe is typographic and must match byte for byte.
    EXPECT_EQ(zipErrorOf([&] { ZipDirectory zip(folder / "missing.zip"); }), "can’t be opened");
}

TEST_F(ZipDirectoryTest, RefusesMembersItCannotReadSafely)
{
    // The first six bytes of a 4007-byte text's raw DEFLATE stream, which cannot inflate to the
    // full size.
    const std::string truncatedDeflate = test::deflateRaw(std::string(4000, 'a') + "bcdefgh").substr(0, 6);
    struct Case {
        const char* what;
        ZipMember member;
        std::int64_t maxBytes;
        const char* text;
    };
    // maxBytes is inclusive: ten bytes pass at 10 and fail at 9. Flag bit 0 means encrypted. A
    // local extra field absent from the central header must be skipped by its own length.
    const std::vector<Case> cases{
        {"limit reached exactly", {.name = "ten", .data = "0123456789"}, 10, ""},
        {"one byte over the limit", {.name = "ten", .data = "0123456789"}, 9, "ten is too large"},
        {"encrypted", {.name = "secret", .data = std::string(100, 's'), .flags = 1}, 10, "secret is encrypted"},
        {"empty deflate is not decoded", {.name = "e", .data = "", .method = 8}, 10, ""},
        {"truncated deflate", {.name = "t", .data = truncatedDeflate, .method = 99, .uncompressedSize = 4007}, 1 << 20,
         "damaged compressed member"},
        {"wrong CRC", {.name = "c", .data = "payload", .method = 8, .crc = 1234}, 100, "c fails its CRC"},
        {"method 12", {.name = "b", .data = "bzip", .method = 12}, 100, "unsupported compression 12"},
        {"stored sizes differ", {.name = "s", .data = "four", .uncompressedSize = 5}, 100, "damaged stored member"},
        {"longer local extra", {.name = "l", .data = "local", .localExtra = std::string(40, '\0')}, 100, ""},
    };
    for (const auto& c : cases) {
        std::string bytes = buildZip({c.member});
        // Method 99 makes buildZip keep the bytes as given. Byte 10 of the central header, the
        // method, then becomes 8, so read tries to inflate them.
        if (c.member.method == 99)
            test::putU16(bytes, centralOffset(bytes) + 10, 8);
        const ZipDirectory zip(write(bytes));
        EXPECT_EQ(zipErrorOf([&] { zip.read(zip.entries()[0], c.maxBytes); }), c.text[0] ? c.text : "(no error)") << c.what;
    }
}

TEST_F(ZipDirectoryTest, ChecksTheLocalHeader)
{
    std::string badSignature = buildZip({{.name = "m", .data = "data"}});
    badSignature[0] = 'Q';
    const ZipDirectory bad(write(badSignature, "bad.zip"));
    EXPECT_EQ(zipErrorOf([&] { bad.read(bad.entries()[0], 100); }), "damaged local header");

    std::string nearEnd = buildZip({{.name = "m", .data = "data"}});
    // Byte 42 of the central header is the local-header offset; 29 bytes before the end cannot
    // hold the 30-byte fixed local header.
    test::putU32(nearEnd, centralOffset(nearEnd) + 42, static_cast<std::uint32_t>(nearEnd.size() - 29));
    const ZipDirectory late(write(nearEnd, "late.zip"));
    EXPECT_EQ(zipErrorOf([&] { late.read(late.entries()[0], 100); }), "m out of range");

    std::string longData = buildZip({{.name = "m", .data = "data"}});
    // Bytes 20 and 24 are the compressed and uncompressed sizes. Setting both to 90 keeps them
    // equal, so the failure comes from data running past the end of the file.
    test::putU32(longData, centralOffset(longData) + 20, 90);
    test::putU32(longData, centralOffset(longData) + 24, 90);
    const ZipDirectory beyond(write(longData, "beyond.zip"));
    EXPECT_EQ(zipErrorOf([&] { beyond.read(beyond.entries()[0], 100); }), "m out of range");
}

} // namespace
} // namespace amb
