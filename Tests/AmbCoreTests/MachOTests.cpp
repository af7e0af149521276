/*
 * Exercises the Mach-O scanner on bytes built in memory or written to temporary files. It covers
 * how CPU type and subtype become a MachOArch, the probe over thin and fat headers, the choice of
 * a fat file's preferred slice, the load-command walk that lists linked dylibs, and file-level
 * limits. The probe helper folds MachO::archs and MachOError into one variant, so each row can
 * expect either names or a specific error.
 */
#include "AmbCore/Scanner/MachO.h"
#include "Support/AppFixtures.h"
#include "Support/Hex.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <variant>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::cpu::arm64;
using test::cpu::i386;
using test::cpu::ppc;
using test::cpu::ppc64;
using test::cpu::x86_64;
using Kind = MachOArch::Kind;

// Subtype high bits leave the name unchanged, so 0x80000008 names x86_64h just as 8 does. Unknown
// CPUs print as cpu(type,subtype) with signed values, so 0xFFFFFFFF prints as -1. Type 12 is named
// but counts as neither Intel 64, Apple Silicon nor legacy.
TEST(MachOArchTest, CpuTypesAndSubtypesGiveTheTableCases)
{
    struct Case {
        std::uint32_t type, subtype;
        std::string description;
        bool intel64, appleSilicon, legacy;
    };
    const Case cases[] = {
        {i386, 3, "i386", false, false, true},
        {x86_64, 3, "x86_64", true, false, false},
        {x86_64, 8, "x86_64h", true, false, false},
        {x86_64, 0x80000008, "x86_64h", true, false, false},
        {x86_64, 0x80000003, "x86_64", true, false, false},
        {arm64, 0, "arm64", false, true, false},
        {arm64, 2, "arm64e", false, true, false},
        {arm64, 0x80000002, "arm64e", false, true, false},
        {12, 9, "arm", false, false, false},
        {ppc, 0, "ppc", false, false, true},
        {ppc64, 0, "ppc64", false, false, true},
        {14, 0, "cpu(14,0)", false, false, false},
        {0xFFFFFFFF, 0xFFFFFFFF, "cpu(-1,-1)", false, false, false},
    };
    for (const auto& c : cases) {
        const MachOArch arch(static_cast<std::int32_t>(c.type), static_cast<std::int32_t>(c.subtype));
        EXPECT_EQ(arch.description(), c.description);
        EXPECT_EQ(arch.isIntel64(), c.intel64) << c.description;
        EXPECT_EQ(arch.isAppleSilicon(), c.appleSilicon) << c.description;
        EXPECT_EQ(arch.isLegacy(), c.legacy) << c.description;
    }
    EXPECT_EQ(MachOArch(7, 3), MachOArch(7, 99)); // named cases carry no payload
    // Unnamed CPUs keep both numbers, so they differ when only the subtype differs.
    EXPECT_NE(MachOArch::other(14, 0), MachOArch::other(14, 1));
    // Constructing (14, 0) directly gives the same value as other(14, 0), and the two hash alike.
    EXPECT_EQ(std::hash<MachOArch>{}(MachOArch::other(14, 0)), std::hash<MachOArch>{}(MachOArch(14, 0)));
}

// JSON holds only the description, so an unnamed CPU cannot be read back. Its text decodes as
// other(-1, -1), as does a wrongly cased name, and a non-string value throws JsonError.
TEST(MachOArchTest, JsonIsTheDescriptionAndUnknownNamesDecodeAsOther)
{
    EXPECT_EQ(writeJson(MachOArch(14, 0)), "cpu(14,0)");
    EXPECT_EQ(decodeJson<MachOArch>("cpu(14,0)"), MachOArch::other(-1, -1));
    EXPECT_EQ(decodeJson<MachOArch>("arm64e"), MachOArch(Kind::arm64e));
    EXPECT_EQ(decodeJson<MachOArch>("ARM64"), MachOArch::other(-1, -1));
    EXPECT_THROW(decodeJson<MachOArch>(7), JsonError);
}

using ProbeResult = std::variant<std::vector<std::string>, MachOError>;

// Success and MachOError become one comparable value, so EXPECT_EQ can check and print either
// outcome.
ProbeResult probe(const Bytes& bytes)
{
    try {
        std::vector<std::string> names;
        for (const auto& arch : MachO::archs(bytes))
            names.push_back(arch.description());
        return names;
    } catch (const MachOError& error) {
        return error;
    }
}

// Builds a zero-filled buffer with magic and then count written big-endian into the first eight
// bytes. With i = 0 the shift is 24, so the top byte comes first. The count is left out when there
// are fewer than eight bytes.
Bytes fatHeader(std::uint32_t magic, std::uint32_t count, std::size_t totalSize)
{
    Bytes bytes(totalSize, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (24 - 8 * i));
        if (totalSize >= 8)
            bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
    return bytes;
}

TEST(MachOTest, ArchitectureProbeTable)
{
    using Names = std::vector<std::string>;
    // 1032 bytes hold all 33 entries of 20 bytes (8 + 33 × 20 = 668), so the error comes from the
    // count alone.
    const Bytes fat33 = fatHeader(0xCAFEBABE, 33, 1032);
    const Bytes text12(12, 'a');
    struct Case {
        const char* what;
        Bytes bytes;
        ProbeResult expected;
    };
    // After the 8-byte header, entries take 20 bytes in the 32-bit fat form and 32 bytes in the
    // 64-bit form. Two entries therefore need 48 and 72 bytes, and fail in 40 and 64. One 64-bit
    // entry fits 40 exactly and, being all zero, names cpu(0,0).
    const Case cases[] = {
        {"thin x86_64", test::thinMachO(x86_64, 3), Names{"x86_64"}},
        {"thin Haswell", test::thinMachO(x86_64, 8), Names{"x86_64h"}},
        {"thin 32-bit i386", test::thinMachO(i386, 3, {}, false), Names{"i386"}},
        {"byte-swapped ppc", test::thinMachO(ppc, 0, {}, false, true), Names{"ppc"}},
        {"fat arm64 then x86_64", test::fatMachO({{arm64, 0, {}}, {x86_64, 3, {}}}), Names{"arm64", "x86_64"}},
        {"fat64 x86_64 and arm64e", test::fatMachO({{x86_64, 3, {}}, {arm64, 2, {}}}, true), Names{"x86_64", "arm64e"}},
        {"fat duplicates kept", test::fatMachO({{x86_64, 3, {}}, {x86_64, 3, {}}}), Names{"x86_64", "x86_64"}},
        {"fat with 33 entries", fat33, MachOError::tooManyArchs(33)},
        {"fat with 0 entries", fatHeader(0xCAFEBABE, 0, 64), MachOError::notMachO()},
        {"fat, 2 entries, 40 bytes", fatHeader(0xCAFEBABE, 2, 40), MachOError::truncated()},
        {"fat64, 2 entries, 64 bytes", fatHeader(0xCAFEBABF, 2, 64), MachOError::truncated()},
        {"fat64, 1 entry, 40 bytes", fatHeader(0xCAFEBABF, 1, 40), Names{"cpu(0,0)"}},
        {"fat magic little-endian", test::hex("BE BA FE CA 01 00 00 00 07 00 00 01"), MachOError::notMachO()},
        {"10 bytes", Bytes(10, 0x41), MachOError::truncated()},
        {"4 bytes", Bytes(4, 0xCF), MachOError::notMachO()},
        {"12-byte text", text12, MachOError::notMachO()},
        {"thin magic, 8 bytes", test::hex("CF FA ED FE 07 00 00 01"), MachOError::truncated()},
        {"empty", Bytes{}, MachOError::notMachO()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe(c.bytes), c.expected) << c.what;
}

TEST(MachOTest, ProbeLooksAtTheFirst1032BytesOnly)
{
    // 32 entries of the 64-bit form fill exactly 1032 bytes; anything after is never needed.
    std::vector<test::FatSlice> slices(32, test::FatSlice{arm64, 0, {}});
    Bytes bytes = test::fatMachO(slices, true);
    ASSERT_EQ(MachO::archs(bytes).size(), 32u);
    // One byte short of 8 + 32 × 32, the last entry is incomplete and the probe reports truncated
    // instead of reading 31 entries.
    bytes.resize(1031);
    EXPECT_EQ(probe(bytes), ProbeResult(MachOError::truncated()));
}

// Going by the expected values, slices sit 4096 bytes apart starting at 4096. An x86_64 slice wins
// wherever it stands. Otherwise the earliest i386 or arm64 slice wins, and only ppc, ppc64 and
// type 12 give nullopt.
TEST(MachOTest, PreferredSliceIsIntelThenFirstFallback)
{
    const auto offsetOf = [](const std::vector<test::FatSlice>& slices, bool fat64 = false) {
        return MachO::preferredSliceOffset(test::fatMachO(slices, fat64), fat64);
    };
    EXPECT_EQ(offsetOf({{arm64, 0, {}}, {x86_64, 3, {}}}), 8192u);
    EXPECT_EQ(offsetOf({{ppc, 0, {}}, {i386, 3, {}}, {arm64, 0, {}}}), 8192u);
    EXPECT_EQ(offsetOf({{arm64, 0, {}}, {i386, 3, {}}}), 4096u);
    EXPECT_EQ(offsetOf({{ppc, 0, {}}, {ppc64, 0, {}}, {12, 0, {}}}), std::nullopt);
    EXPECT_EQ(offsetOf({{arm64, 2, {}}, {x86_64, 8, {}}}, true), 8192u);
    // Headers that the probe rejects give nullopt here instead of an error.
    EXPECT_EQ(MachO::preferredSliceOffset(fatHeader(0xCAFEBABE, 33, 1032), false), std::nullopt);
    EXPECT_EQ(MachO::preferredSliceOffset(fatHeader(0xCAFEBABE, 2, 40), false), std::nullopt);

    Bytes high = test::fatMachO({{x86_64, 3, {}}}, true);
    high[19] = 0x01; // low byte of the offset's high half
    // The full 64-bit offset is kept: a 1 in the high half adds 2^32 to 4096.
    EXPECT_EQ(MachO::preferredSliceOffset(high, true), (std::uint64_t(1) << 32) + 4096);
}

// Load commands built by hand: [command, size, payload...] little-endian.
Bytes commandBytes(std::uint32_t command, std::uint32_t size, std::uint32_t nameOffset, const std::string& tail)
{
    // Six little-endian words form a 24-byte header (command, size, name offset, then three
    // zeros), so a name offset of 24 points just past it. resize then pads to size with zeros that
    // also end the name, or cuts a longer tail.
    Bytes out;
    for (const std::uint32_t v : {command, size, nameOffset, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    out.insert(out.end(), tail.begin(), tail.end());
    out.resize(size, 0);
    return out;
}

TEST(MachOTest, LoadCommandWalk)
{
    const auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Bytes a = commandBytes(0xC, 32, 24, "/a");
    const Bytes weak = commandBytes(0x80000018, 32, 24, "/w");
    const Bytes reexport = commandBytes(0x8000001F, 32, 24, "/r");
    const Bytes lazy = commandBytes(0x20, 32, 24, "/l");
    const Bytes upward = commandBytes(0x80000023, 32, 24, "/u");
    const Bytes id = commandBytes(0xD, 32, 24, "/id");
    Bytes badSize = commandBytes(0xC, 32, 24, "/x");
    // Byte 4 is the low byte of the size field, so this command claims 4 bytes, less than its own
    // header.
    badSize[4] = 4;
    badSize.resize(8);
    const Bytes unterminated = commandBytes(0xC, 32, 24, "/abcdefg"); // 8 name bytes fill the command
    const Bytes notUtf8 = commandBytes(0xC, 32, 24, "/\xFF\xFE");
    const Bytes nameOffsetLow = commandBytes(0xC, 32, 20, "/a");
    const Bytes nameOffsetPastEnd = commandBytes(0xC, 32, 32, "/a");
    const Bytes shortDylib = commandBytes(0xC, 16, 12, "");

    using Names = std::vector<std::string>;
    // The arguments are the bytes, how many commands to read, and whether weak commands count.
    // Without the flag the weak command is skipped, and the id command is not listed in either
    // case.
    EXPECT_EQ(MachO::parseDylibs(join({a, weak, reexport, lazy, upward, id}), 6, false), (Names{"/a", "/r", "/l", "/u"}));
    EXPECT_EQ(MachO::parseDylibs(join({a, weak}), 2, true), (Names{"/a", "/w"}));
    // A bad size ends the walk: earlier names stay, duplicates included, and the command after it
    // is lost.
    EXPECT_EQ(MachO::parseDylibs(join({a, a, badSize, upward}), 4, false), (Names{"/a", "/a"}));
    EXPECT_EQ(MachO::parseDylibs(join({a, upward}), 1, false), (Names{"/a"}));
    // A count larger than the commands present stops at the end of the bytes.
    EXPECT_EQ(MachO::parseDylibs(join({a, upward}), 9, false), (Names{"/a", "/u"}));
    // A name with no terminating zero is read up to the command's end.
    EXPECT_EQ(MachO::parseDylibs(unterminated, 1, false), (Names{"/abcdefg"}));
    // A name that is not UTF-8 is dropped, but the walk goes on.
    EXPECT_EQ(MachO::parseDylibs(join({notUtf8, a}), 2, false), (Names{"/a"}));
    // A name offset inside the header, one at the command end, and a command too short for a name
    // are each skipped without stopping the walk.
    EXPECT_EQ(MachO::parseDylibs(join({nameOffsetLow, nameOffsetPastEnd, shortDylib, a}), 4, false), (Names{"/a"}));
    Bytes truncatedCommand = a;
    truncatedCommand.resize(20);
    // A command cut to 20 bytes yields nothing.
    EXPECT_EQ(MachO::parseDylibs(truncatedCommand, 1, false), Names{});
}

class MachOFileTest : public ::testing::Test {
protected:
    // Writing an existing name replaces the file, so rows may reuse names.
    fs::path write(const std::string& name, const Bytes& bytes)
    {
        test::writeFile(folder / name, bytes);
        return folder / name;
    }
    test::TempFolder folder;
};

// Libraries come from the slice that preferredSliceOffset picks, so the universal file lists only
// the Intel library and the old file lists the i386 one. Files with only ppc slices, byte-swapped
// files, a slice past the end, missing paths and folders all give an empty list rather than an
// error. archsOfFile still reads the byte-swapped header.
TEST_F(MachOFileTest, LinkedLibrariesComeFromThePreferredSlice)
{
    const std::vector<test::DylibCommand> intelLibs{{"/usr/lib/libintel.dylib"}, {"@rpath/Weak.dylib", 0x80000018}};
    const Bytes intel = test::thinMachO(x86_64, 3, intelLibs);
    const Bytes arm = test::thinMachO(arm64, 0, {{"/usr/lib/libarm.dylib"}});
    const Bytes i386Slice = test::thinMachO(i386, 3, {{"/usr/lib/libi386.dylib"}}, false);
    using Names = std::vector<std::string>;

    EXPECT_EQ(MachO::linkedDylibs(write("thin", intel), false), Names{"/usr/lib/libintel.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(write("thin", intel), true), (Names{"/usr/lib/libintel.dylib", "@rpath/Weak.dylib"}));
    EXPECT_EQ(MachO::linkedDylibs(write("universal", test::fatMachO({{arm64, 0, arm}, {x86_64, 3, intel}})), false),
              Names{"/usr/lib/libintel.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(write("fat64", test::fatMachO({{arm64, 0, arm}}, true)), false),
              Names{"/usr/lib/libarm.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(write("old", test::fatMachO({{ppc, 0, {}}, {i386, 3, i386Slice}, {arm64, 0, arm}})), false),
              Names{"/usr/lib/libi386.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(write("ppc", test::fatMachO({{ppc, 0, intel}, {ppc64, 0, intel}})), false), Names{});
    EXPECT_EQ(MachO::linkedDylibs(write("swapped", test::thinMachO(ppc, 0, {{"/usr/lib/x"}}, false, true)), false), Names{});
    EXPECT_EQ(MachO::linkedDylibs(write("pastEnd", test::fatMachO({{x86_64, 3, {}}})), false), Names{});
    EXPECT_EQ(MachO::archsOfFile(folder / "swapped"), std::vector<MachOArch>{MachOArch(Kind::ppc)});

    fs::create_symlink(folder / "thin", folder / "link");
    // A symbolic link to a Mach-O file is followed.
    EXPECT_EQ(MachO::linkedDylibs(folder / "link", false), Names{"/usr/lib/libintel.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(folder / "missing", false), Names{});
    EXPECT_EQ(MachO::linkedDylibs(folder.path(), false), Names{});
}

// Bytes 16 to 23 of the thin header hold the command count and the command size, little-endian.
// The rows put the count limit between 9999 and 10000, refuse a size one byte over 1 MiB, and
// refuse a zero count or size.
TEST_F(MachOFileTest, LoadCommandLimitsGiveNoLibraries)
{
    struct Case {
        std::uint32_t count, size;
        bool listed;
    };
    const Case cases[] = {{1, 32, true}, {10000, 32, false}, {0, 32, false}, {1, 0, false}, {1, 1048577, false},
                          {9999, 32, true}};
    for (const auto& c : cases) {
        Bytes bytes = test::thinMachO(x86_64, 3, {{"/a"}});
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(16 + i)] = static_cast<std::uint8_t>(c.count >> (8 * i));
            bytes[static_cast<std::size_t>(20 + i)] = static_cast<std::uint8_t>(c.size >> (8 * i));
        }
        // The file grows to hold the announced size, capped at 2 MiB, so each refusal comes from a
        // limit rather than from a short file.
        bytes.resize(std::max<std::size_t>(bytes.size(), 32 + std::min<std::uint32_t>(c.size, 2u << 20)), 0);
        EXPECT_EQ(MachO::linkedDylibs(write("limits", bytes), false).empty(), !c.listed) << c.count << " " << c.size;
    }
    // Fewer load-command bytes than announced.
    Bytes shortFile = test::thinMachO(x86_64, 3, {{"/a"}});
    shortFile.resize(shortFile.size() - 1);
    EXPECT_TRUE(MachO::linkedDylibs(write("short", shortFile), false).empty());
}

// A fifo, a folder, a device and a missing path all give linkedDylibs an empty list and make
// archsOfFile throw std::system_error. An empty regular file is read and throws MachOError.
TEST_F(MachOFileTest, SpecialFilesAreNeitherOpenedForLongNorRead)
{
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A fifo without a writer would block a plain open; these return at once.
    EXPECT_TRUE(MachO::linkedDylibs(fifo, false).empty());
    EXPECT_THROW(MachO::archsOfFile(fifo), std::system_error);
    EXPECT_THROW(MachO::archsOfFile(folder.path()), std::system_error);
    EXPECT_THROW(MachO::archsOfFile("/dev/zero"), std::system_error);
    EXPECT_THROW(MachO::archsOfFile(folder / "missing"), std::system_error);
    EXPECT_EQ(probe(Bytes{}), ProbeResult(MachOError::notMachO()));
    write("empty", Bytes{});
    EXPECT_THROW(MachO::archsOfFile(folder / "empty"), MachOError);
}

} // namespace
} // namespace amb
