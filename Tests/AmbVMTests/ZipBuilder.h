#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {

// One member of a zip archive made in a test.
struct ZipMember {
    std::string name;
    std::string data;
    std::uint16_t method = 0; // 0 stored, 8 deflate (compressed here), anything else: data stored as given
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc;       // replaces the true CRC-32
    std::optional<std::uint64_t> uncompressedSize; // replaces the true size in the headers
    std::string localExtra;
    // Sizes and offset written as 0xFFFFFFFF in the central header, the real values in a ZIP64 block.
    bool zip64Fields = false;
};

struct ZipLayout {
    std::string comment;
    // Counts, size and offset of the directory only in a ZIP64 record (the end record holds all-ones).
    bool zip64End = false;
    // Where the archive starts in its file (earlier bytes are a sparse hole).
    std::uint64_t startOffset = 0;
};

// The archive's bytes; offsets count from the start of the file (startOffset included).
std::string buildZip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});

void putU16(std::string& bytes, std::size_t at, std::uint16_t value);
void putU32(std::string& bytes, std::size_t at, std::uint32_t value);
void putU64(std::string& bytes, std::size_t at, std::uint64_t value);

// Writes `bytes` at `offset` of a new file (anything before is a hole).
void writeFileAt(const std::filesystem::path& file, const std::string& bytes, std::uint64_t offset = 0);

// Raw DEFLATE of the text.
std::string deflateRaw(const std::string& data);

} // namespace amb::test
