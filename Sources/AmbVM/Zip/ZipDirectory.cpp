/*
 * Reads a zip archive's member list without loading the archive, then extracts single members on
 * request. It scans backwards through the file's last bytes for the end-of-central-directory
 * record, and follows the ZIP64 locator when any field there is saturated. It then parses every
 * central header into an Entry, widening sizes and offsets from the ZIP64 extra field. Caps on
 * directory size and entry count are checked before any buffer is sized from the file. `read`
 * later reopens the archive by path, checks the member's local header, copies or inflates its data
 * and verifies its CRC.
 */
#include "AmbVM/Zip/ZipDirectory.h"

#include "AmbCore/Scanner/RegularFile.h"
#include "AmbVM/Zip/CRC32.h"

#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <system_error>

namespace amb {
namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t locatorSignature = 0x07064b50;
constexpr std::uint32_t zip64RecordSignature = 0x06064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t locatorSize = 20;
constexpr std::size_t zip64RecordSize = 56;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
// The end record is 22 bytes plus a comment of up to 65535 bytes; the extra 20 bytes leave room
// for a ZIP64 locator directly in front of it, so one read covers every legal layout.
constexpr std::uint64_t longestTail = endRecordSize + 65535 + locatorSize;
constexpr std::uint64_t largestDirectory = 64ull << 20;
constexpr std::uint64_t mostEntries = 200000;

using Bytes = std::vector<std::uint8_t>;
using ZipError = ZipDirectory::ZipError;

// Little-endian reads with no bounds check of their own; each call site keeps its offsets inside
// the buffer first.
std::uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

std::uint64_t u64(const Bytes& b, std::size_t at)
{
    std::uint64_t v = 0;
    // Built from the highest byte down, so b[at] ends as the lowest byte: bytes 01 02 followed by
    // six zeros give 0x0201.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Names are UTF-8 whatever the flags say; a broken sequence becomes U+FFFD.
std::string validUTF8(std::string_view bytes)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

RegularFile::Opened openArchive(const std::filesystem::path& url)
{
    // Any failure to open becomes a ZipError, so callers see one error type for an unopenable
    // archive.
    try {
        return RegularFile::open(url);
    } catch (const std::system_error&) {
        throw ZipError("can’t be opened");
    }
}

Bytes readAt(int fd, std::uint64_t offset, std::uint64_t count)
{
    Bytes out = RegularFile::read(fd, offset, count);
    // A short read means the offset or count runs past the file's end, so it is reported as
    // truncation rather than returned short.
    if (out.size() < count)
        throw ZipError("file ends early");
    return out;
}

// Decodes raw DEFLATE into exactly `size` bytes; returns how many were produced.
std::uint64_t inflateInto(const Bytes& input, Bytes& output)
{
    z_stream z{};
    // A negative window size selects raw deflate with no zlib header or trailer, which is how zip
    // members store it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw ZipError("damaged compressed member");
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    // Loops because avail_in and avail_out are 32-bit: buffers above 4 GiB are fed in UINT_MAX
    // slices, and next_in and next_out are re-pointed at the running totals each round.
    for (;;) {
        z.next_in = const_cast<Bytef*>(input.data() + consumed);
        z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(input.size() - consumed, UINT_MAX));
        z.next_out = output.data() + produced;
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(output.size() - produced, UINT_MAX));
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        consumed += inBefore - z.avail_in;
        produced += outBefore - z.avail_out;
        // Stops on stream end or error, once the output is full, or when a round moved no bytes;
        // the caller compares the count with the expected size, so a short stream shows up as
        // damage.
        if (status != Z_OK || produced == output.size() || (inBefore == z.avail_in && outBefore == z.avail_out))
            break;
    }
    inflateEnd(&z);
    return produced;
}

} // namespace

ZipDirectory::ZipDirectory(std::filesystem::path url) : url_(std::move(url))
{
    const auto [fd, size] = openArchive(url_);
    fileSize_ = size;
    if (fileSize_ < endRecordSize)
        throw ZipError("not a zip archive");

    // A file shorter than the longest possible tail is read whole.
    const std::uint64_t tailLength = std::min(fileSize_, longestTail);
    const Bytes tail = readAt(fd.get(), fileSize_ - tailLength, tailLength);

    std::optional<std::size_t> found;
    // Scans backwards from the last place a 22-byte record could start, down to 0. A candidate
    // counts only when its comment length (offset 20) makes it end exactly at the tail's end,
    // which rejects signature bytes inside a comment. Example: a 100-byte tail with a 10-byte
    // comment matches at i = 68, since 68 + 22 + 10 = 100.
    for (std::size_t i = tail.size() - endRecordSize + 1; i-- > 0;) {
        if (u32(tail, i) == endSignature && i + endRecordSize + u16(tail, i + 20) == tail.size()) {
            found = i;
            break;
        }
    }
    if (!found)
        throw ZipError("not a zip archive");
    const std::size_t at = *found;

    // Offsets 10, 12 and 16 hold the total entry count, the directory size and the directory's
    // start offset.
    std::uint64_t count = u16(tail, at + 10);
    std::uint64_t directorySize = u32(tail, at + 12);
    std::uint64_t offset = u32(tail, at + 16);
    // A field at its all-ones maximum means the real value lives in the ZIP64 end record, reached
    // through the locator that must sit right before the end record.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        if (at < locatorSize || u32(tail, at - locatorSize) != locatorSignature)
            throw ZipError("ZIP64 locator missing");
        const std::uint64_t recordOffset = u64(tail, at - locatorSize + 8);
        // Written as a subtraction so that a huge offset cannot wrap the sum.
        if (fileSize_ < zip64RecordSize || recordOffset > fileSize_ - zip64RecordSize)
            throw ZipError("ZIP64 record out of range");
        const Bytes record = readAt(fd.get(), recordOffset, zip64RecordSize);
        if (u32(record, 0) != zip64RecordSignature)
            throw ZipError("ZIP64 record missing");
        // The ZIP64 record holds the same three values, 64 bits wide, at offsets 32, 40 and 48.
        count = u64(record, 32);
        directorySize = u64(record, 40);
        offset = u64(record, 48);
    }
    // Checked before the directory is read or the vector reserved, so a damaged count or size
    // cannot force a large allocation; the last test subtracts to avoid overflow.
    if (directorySize > largestDirectory || count > mostEntries || offset > fileSize_ || directorySize > fileSize_ - offset)
        throw ZipError("central directory out of range");

    const Bytes directory = readAt(fd.get(), offset, directorySize);
    entries_.reserve(static_cast<std::size_t>(count));
    std::size_t p = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        // Each header is 46 fixed bytes followed by a name (n), an extra field (e) and a comment
        // (c); `next` is where the following header starts.
        if (p + centralHeaderSize > directory.size() || u32(directory, p) != centralSignature)
            throw ZipError("damaged central directory");
        const std::size_t n = u16(directory, p + 28);
        const std::size_t e = u16(directory, p + 30);
        const std::size_t c = u16(directory, p + 32);
        const std::size_t next = p + centralHeaderSize + n + e + c;
        if (next > directory.size())
            throw ZipError("damaged central directory");

        Entry entry;
        entry.name = validUTF8(std::string_view(
            reinterpret_cast<const char*>(directory.data() + p + centralHeaderSize), n));
        entry.flags = u16(directory, p + 8);
        entry.method = u16(directory, p + 10);
        entry.crc32 = u32(directory, p + 16);
        // The 32-bit values are kept in 64-bit fields so that the ZIP64 block below can widen
        // them.
        entry.compressedSize = u32(directory, p + 20);
        entry.uncompressedSize = u32(directory, p + 24);
        entry.localHeaderOffset = u32(directory, p + 42);

        const std::size_t extraEnd = p + centralHeaderSize + n + e;
        // Walks extra blocks made of a 2-byte id and a 2-byte length; a block that overruns the
        // extra area ends the walk without an error.
        for (std::size_t q = p + centralHeaderSize + n; q + 4 <= extraEnd;) {
            const std::uint16_t id = u16(directory, q);
            const std::size_t blockEnd = q + 4 + u16(directory, q + 2);
            if (blockEnd > extraEnd)
                break;
            if (id == 0x0001) {
                std::size_t cursor = q + 4;
                // Block 0x0001 lists only the fields whose 32-bit value was all ones, in this
                // fixed order. Example: when only compressedSize is saturated, its value is the
                // block's first 8 bytes.
                for (std::uint64_t* field : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                    if (*field == 0xFFFFFFFF && cursor + 8 <= blockEnd) {
                        *field = u64(directory, cursor);
                        cursor += 8;
                    }
                }
            }
            q = blockEnd;
        }
        entries_.push_back(std::move(entry));
        p = next;
    }
}

std::vector<std::uint8_t> ZipDirectory::read(const Entry& entry, std::int64_t maxBytes) const
{
    // A negative maxBytes becomes 0, so only empty members pass the size check.
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(maxBytes, 0));
    // Bit 0 of the general-purpose flags marks encryption.
    if (entry.flags & 1)
        throw ZipError(entry.name + " is encrypted");
    // Both sizes are checked so that neither the raw read nor the inflate buffer exceeds the
    // limit.
    if (entry.uncompressedSize > limit || entry.compressedSize > limit)
        throw ZipError(entry.name + " is too large");
    // Requires the 30-byte local header to fit before the file's end; the min keeps the
    // subtraction from wrapping when the file is shorter than a header.
    if (entry.localHeaderOffset > fileSize_ - std::min<std::uint64_t>(fileSize_, localHeaderSize))
        throw ZipError(entry.name + " out of range");

    // The descriptor is opened afresh on each call, since the object keeps only the path.
    const UniqueFd fd = std::move(openArchive(url_).fd);
    const Bytes header = readAt(fd.get(), entry.localHeaderOffset, localHeaderSize);
    if (u32(header, 0) != localSignature)
        throw ZipError("damaged local header");
    // Uses the local header's own name and extra lengths (offsets 26 and 28), which can differ
    // from the central header's.
    const std::uint64_t dataStart = entry.localHeaderOffset + localHeaderSize + u16(header, 26) + u16(header, 28);
    if (dataStart > fileSize_ || entry.compressedSize > fileSize_ - dataStart)
        throw ZipError(entry.name + " out of range");
    Bytes data = readAt(fd.get(), dataStart, entry.compressedSize);

    Bytes result;
    switch (entry.method) {
    case 0:
        if (entry.compressedSize != entry.uncompressedSize)
            throw ZipError("damaged stored member");
        result = std::move(data);
        break;
    case 8:
        // An empty deflated member skips inflation; the CRC of the empty result is 0.
        if (entry.uncompressedSize != 0) {
            result.resize(entry.uncompressedSize);
            if (inflateInto(data, result) != entry.uncompressedSize)
                throw ZipError("damaged compressed member");
        }
        break;
    default:
        throw ZipError("unsupported compression " + std::to_string(entry.method));
    }
    // Both methods are verified against the CRC recorded in the central directory.
    if (CRC32::checksum(result) != entry.crc32)
        throw ZipError(entry.name + " fails its CRC");
    return result;
}

} // namespace amb
