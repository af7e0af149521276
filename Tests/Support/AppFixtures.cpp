/*
 * Builds app-bundle fixtures on disk from hand-assembled bytes. thinMachO lays out a header and
 * dylib load commands; fatMachO wraps already-built slices behind a big-endian table at
 * page-aligned offsets. xmlPlist and binaryPlist render string dictionaries, and makeApp writes a
 * plist and an executable into the Contents folders; makeSimpleApp chains all three for the common
 * case. Files are written whole and truncated, and directories are created on demand.
 */
#include "Support/AppFixtures.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace amb::test {
namespace fs = std::filesystem;
namespace {

void put32(Bytes& out, std::uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        // Chooses the byte order by shift: big-endian starts at 24 so the most significant byte
        // comes first, little-endian starts at 0.
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Overwrites four bytes in place, so `out` must already hold at least `at + 4` bytes.
void putAt32BE(Bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Quotes pass through unchanged; the output here is only ever placed inside element text.
std::string escapeXml(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

Bytes thinMachO(std::uint32_t cpuType, std::uint32_t cpuSubtype, const std::vector<DylibCommand>& dylibs, bool is64, bool bigEndian)
{
    Bytes commands;
    for (const auto& dylib : dylibs) {
        // The command is 24 fixed bytes plus the name and its terminating zero, rounded up to 8: a
        // 26-character name gives (24 + 26 + 1 + 7) / 8 * 8 = 56.
        const std::size_t size = (24 + dylib.installName.size() + 1 + 7) / 8 * 8;
        put32(commands, dylib.command, bigEndian);
        put32(commands, static_cast<std::uint32_t>(size), bigEndian);
        put32(commands, 24, bigEndian); // name offset
        put32(commands, 2, bigEndian);  // timestamp
        put32(commands, 0x10000, bigEndian);
        put32(commands, 0x10000, bigEndian);
        const std::size_t start = commands.size();
        commands.insert(commands.end(), dylib.installName.begin(), dylib.installName.end());
        // The 24 fixed bytes are already written, so the name area is zero-padded to size − 24,
        // which also supplies the terminator.
        commands.resize(start + size - 24, 0);
    }
    Bytes out;
    put32(out, is64 ? 0xFEEDFACF : 0xFEEDFACE, bigEndian);
    put32(out, cpuType, bigEndian);
    put32(out, cpuSubtype, bigEndian);
    put32(out, 2, bigEndian); // MH_EXECUTE
    // The command count is the number of dylibs, since each becomes exactly one command.
    put32(out, static_cast<std::uint32_t>(dylibs.size()), bigEndian);
    put32(out, static_cast<std::uint32_t>(commands.size()), bigEndian);
    put32(out, 0, bigEndian);
    // The 64-bit header carries one more zero word, so its commands start 4 bytes later.
    if (is64)
        put32(out, 0, bigEndian);
    out.insert(out.end(), commands.begin(), commands.end());
    return out;
}

Bytes fatMachO(const std::vector<FatSlice>& slices, bool fat64)
{
    const std::size_t entrySize = fat64 ? 32 : 20;
    // The whole table is zero-filled first, so any entry field not written below stays zero.
    Bytes out(8 + slices.size() * entrySize, 0);
    putAt32BE(out, 0, fat64 ? 0xCAFEBABF : 0xCAFEBABE);
    putAt32BE(out, 4, static_cast<std::uint32_t>(slices.size()));
    std::size_t offset = 4096;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const std::size_t at = 8 + i * entrySize;
        putAt32BE(out, at, slices[i].cpuType);
        putAt32BE(out, at + 4, slices[i].cpuSubtype);
        if (fat64) {
            // The 64-bit offset is split into high and low words.
            putAt32BE(out, at + 8, static_cast<std::uint32_t>(std::uint64_t(offset) >> 32));
            putAt32BE(out, at + 12, static_cast<std::uint32_t>(offset));
            putAt32BE(out, at + 20, static_cast<std::uint32_t>(slices[i].body.size()));
        } else {
            putAt32BE(out, at + 8, static_cast<std::uint32_t>(offset));
            putAt32BE(out, at + 12, static_cast<std::uint32_t>(slices[i].body.size()));
        }
        if (!slices[i].body.empty()) {
            // Zero-pads from the table or the previous slice up to this slice's aligned offset.
            out.resize(offset, 0);
            out.insert(out.end(), slices[i].body.begin(), slices[i].body.end());
        }
        // Each slice reserves at least one page even when empty: an empty first slice moves the
        // offset from 4096 to 8192, and a 5000-byte one moves it to 12288.
        offset = (offset + std::max<std::size_t>(slices[i].body.size(), 1) + 4095) / 4096 * 4096;
    }
    return out;
}

std::string xmlPlist(const std::map<std::string, std::string>& strings, const std::string& extraEntries)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings)
        out += "\t<key>" + escapeXml(key) + "</key>\n\t<string>" + escapeXml(value) + "</string>\n";
    out += extraEntries;
    out += "</dict>\n</plist>\n";
    return out;
}

std::string binaryPlist(const std::map<std::string, std::string>& strings)
{
    // Objects: 0 = the dictionary, then every key, then every value; ASCII strings only.
    Bytes body;
    std::vector<std::size_t> offsets;
    const std::size_t count = 1 + 2 * strings.size();
    // Object references are a single byte (trailer[7]), so more than 255 objects cannot be
    // addressed.
    if (count > 255)
        throw std::invalid_argument("binaryPlist: too many entries");
    const auto string = [&](const std::string& text) {
        // Offsets count the 8-byte "bplist00" header that is prepended later.
        offsets.push_back(8 + body.size());
        // Short strings pack their length into the marker byte; longer ones follow the marker with
        // a one-byte integer length.
        if (text.size() < 15) {
            body.push_back(static_cast<std::uint8_t>(0x50 | text.size()));
        } else {
            body.push_back(0x5F);
            body.push_back(0x10);
            body.push_back(static_cast<std::uint8_t>(text.size()));
        }
        body.insert(body.end(), text.begin(), text.end());
    };
    offsets.push_back(8);
    const std::size_t n = strings.size();
    if (n < 15) {
        body.push_back(static_cast<std::uint8_t>(0xD0 | n));
    } else {
        body.push_back(0xDF);
        body.push_back(0x10);
        body.push_back(static_cast<std::uint8_t>(n));
    }
    // Keys are objects 1..n and values n+1..2n; both loops below walk the same sorted map, so key
    // i pairs with value i.
    for (std::size_t i = 0; i < n; ++i)
        body.push_back(static_cast<std::uint8_t>(1 + i));
    for (std::size_t i = 0; i < n; ++i)
        body.push_back(static_cast<std::uint8_t>(1 + n + i));
    for (const auto& [key, value] : strings)
        string(key);
    for (const auto& [key, value] : strings)
        string(value);
    std::string out = "bplist00";
    out.append(body.begin(), body.end());
    const std::size_t tableOffset = out.size();
    for (const std::size_t offset : offsets) {
        // Each offset is written as two big-endian bytes, matching the offset size set in the
        // trailer.
        out.push_back(static_cast<char>(offset >> 8));
        out.push_back(static_cast<char>(offset));
    }
    std::string trailer(32, '\0');
    trailer[6] = 2; // offset size
    trailer[7] = 1; // object reference size
    trailer[15] = static_cast<char>(count);
    trailer[23] = 0; // top object
    for (int i = 0; i < 8; ++i)
        trailer[static_cast<std::size_t>(24 + i)] = static_cast<char>(std::uint64_t(tableOffset) >> (56 - 8 * i));
    return out + trailer;
}

void writeFile(const fs::path& file, const std::string& contents)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // One check covers both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    // An unreadable file leaves the stream empty, so the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const Bytes& contents) { writeFile(file, std::string(contents.begin(), contents.end())); }

fs::path makeApp(const fs::path& bundle, const std::optional<std::string>& plist, const std::string& exeName,
                 const std::optional<Bytes>& executable)
{
    // Contents is created even when neither part is given, so the bundle folder always exists.
    fs::create_directories(bundle / "Contents");
    if (plist)
        writeFile(bundle / "Contents" / "Info.plist", *plist);
    if (executable)
        writeFile(bundle / "Contents" / "MacOS" / exeName, *executable);
    return bundle;
}

fs::path makeSimpleApp(const fs::path& bundle, const std::string& bundleID, std::uint32_t cpuType, const std::string& version)
{
    // The stem ("Foo" for "Foo.app") serves as both CFBundleExecutable and the executable's file
    // name, so the two agree.
    const std::string name = bundle.stem().string();
    return makeApp(bundle,
                   xmlPlist({{"CFBundleIdentifier", bundleID}, {"CFBundleExecutable", name},
                             {"CFBundleShortVersionString", version}}),
                   name, thinMachO(cpuType, 3));
}

} // namespace amb::test
