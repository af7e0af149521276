#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// The member list of a zip archive (classic and ZIP64), read from its end without loading the archive, and
// single-member reads (stored or raw deflate) with size limit and CRC check.
class ZipDirectory {
public:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;

        bool operator==(const Entry&) const = default;
    };

    // A problem with the archive's structure; the text is short English, shown inside other messages.
    class ZipError : public Error {
    public:
        explicit ZipError(std::string text) : text_(std::move(text)) { setText(text_); }
        const std::string& text() const { return text_; }
        bool operator==(const ZipError& other) const { return text_ == other.text_; }

    private:
        std::string text_;
    };

    // Reads the central directory. Throws ZipError, or std::system_error when an open file fails to read.
    explicit ZipDirectory(std::filesystem::path url);

    std::uint64_t fileSize() const { return fileSize_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::filesystem::path& url() const { return url_; }

    // The member's uncompressed bytes; both of its sizes must be at most `maxBytes`.
    std::vector<std::uint8_t> read(const Entry& entry, std::int64_t maxBytes) const;

private:
    std::uint64_t fileSize_ = 0;
    std::vector<Entry> entries_;
    std::filesystem::path url_;
};

} // namespace amb
