/*
 * Builds ZIP archives in memory for tests, including archives whose headers disagree with their
 * data. A ZipMember can override its CRC or declared size, add local extra bytes and ask for ZIP64
 * fields. ZipLayout can shift every recorded offset and add ZIP64 end records and a comment.
 * buildZip writes local headers with their data, then the central directory, then the end records,
 * using deflateRaw for compressed payloads. putU16/32/64 patch a built archive in place, and
 * writeFileAt places one at a file offset.
 */
#include "AmbVMTests/ZipBuilder.h"

#include "AmbCore/Support/UniqueFd.h"

#include <zlib.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace amb::test {
namespace {

// Appends little-endian, low byte first: 0x1234 becomes 34 12.
void addU16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void addU32(std::string& out, std::uint32_t v)
{
    addU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    addU16(out, static_cast<std::uint16_t>(v >> 16));
}

void addU64(std::string& out, std::uint64_t v)
{
    addU32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    addU32(out, static_cast<std::uint32_t>(v >> 32));
}

} // namespace

// Overwrites existing bytes and never grows the string, unlike addU16, so at + 1 must already lie
// inside it.
void putU16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    putU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

void putU64(std::string& bytes, std::size_t at, std::uint64_t value)
{
    putU32(bytes, at, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    putU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::string deflateRaw(const std::string& data)
{
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header or checksum, the form ZIP
    // method 8 stores; 6 is the compression level and 8 the memory level.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized with deflateBound, so a single Z_FINISH call can complete the stream in this buffer;
    // the string is then trimmed to total_out.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string buildZip(const std::vector<ZipMember>& members, const ZipLayout& layout)
{
    std::string body;
    std::string directory;
    for (const auto& m : members) {
        // Method 8 deflates the data; any other method stores the data as given.
        const std::string payload = m.method == 8 ? deflateRaw(m.data) : m.data;
        // The CRC covers the uncompressed data unless the member overrides it.
        const std::uint32_t crc = m.crc.value_or(
            static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
        const std::uint64_t compressed = payload.size();
        const std::uint64_t uncompressed = m.uncompressedSize.value_or(m.data.size());
        // Offsets include layout.startOffset, so they are correct only when the archive is written
        // at that position.
        const std::uint64_t offset = layout.startOffset + body.size();

        // Local header: version needed 20, flags, method, zero time and date, CRC, 32-bit sizes
        // and the name and extra lengths, followed by the name, the extra bytes and the payload.
        addU32(body, 0x04034b50);
        addU16(body, 20);
        addU16(body, m.flags);
        addU16(body, m.method);
        addU32(body, 0);
        addU32(body, crc);
        addU32(body, static_cast<std::uint32_t>(compressed));
        addU32(body, static_cast<std::uint32_t>(uncompressed));
        addU16(body, static_cast<std::uint16_t>(m.name.size()));
        addU16(body, static_cast<std::uint16_t>(m.localExtra.size()));
        body += m.name;
        body += m.localExtra;
        body += payload;

        std::string extra;
        // ZIP64 extra field with id 1 and 24 bytes of data: uncompressed size, compressed size and
        // header offset, 8 bytes each.
        if (m.zip64Fields) {
            addU16(extra, 0x0001);
            addU16(extra, 24);
            addU64(extra, uncompressed);
            addU64(extra, compressed);
            addU64(extra, offset);
        }
        // Central directory entry with version 45. When ZIP64 fields are present, the 32-bit sizes
        // and offset become 0xFFFFFFFF so that readers take them from the extra field. The comment
        // length, disk number and attributes are zero.
        addU32(directory, 0x02014b50);
        addU16(directory, 45);
        addU16(directory, 45);
        addU16(directory, m.flags);
        addU16(directory, m.method);
        addU32(directory, 0);
        addU32(directory, crc);
        addU32(directory, m.zip64Fields ? 0xFFFFFFFF : static_cast<std::uint32_t>(compressed));
        addU32(directory, m.zip64Fields ? 0xFFFFFFFF : static_cast<std::uint32_t>(uncompressed));
        addU16(directory, static_cast<std::uint16_t>(m.name.size()));
        addU16(directory, static_cast<std::uint16_t>(extra.size()));
        addU16(directory, 0);
        addU16(directory, 0);
        addU16(directory, 0);
        addU32(directory, 0);
        addU32(directory, m.zip64Fields ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
        directory += m.name;
        directory += extra;
    }
    const std::uint64_t directoryOffset = layout.startOffset + body.size();
    std::string out = body + directory;
    // ZIP64 end record, 44 bytes after its size field, pointing at the directory. It is followed
    // by its locator, which gives recordOffset and a disk count of 1.
    if (layout.zip64End) {
        const std::uint64_t recordOffset = layout.startOffset + out.size();
        addU32(out, 0x06064b50);
        addU64(out, 44);
        addU16(out, 45);
        addU16(out, 45);
        addU32(out, 0);
        addU32(out, 0);
        addU64(out, members.size());
        addU64(out, members.size());
        addU64(out, directory.size());
        addU64(out, directoryOffset);
        addU32(out, 0x07064b50);
        addU32(out, 0);
        addU64(out, recordOffset);
        addU32(out, 1);
    }
    // The classic end record always closes the archive. With zip64End, its counts, size and offset
    // are all-ones markers.
    addU32(out, 0x06054b50);
    addU16(out, 0);
    addU16(out, 0);
    addU16(out, layout.zip64End ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
    addU16(out, layout.zip64End ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
    addU32(out, layout.zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory.size()));
    addU32(out, layout.zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(directoryOffset));
    addU16(out, static_cast<std::uint16_t>(layout.comment.size()));
    out += layout.comment;
    return out;
}

void writeFileAt(const std::filesystem::path& file, const std::string& bytes, std::uint64_t offset)
{
    // Truncating to offset first makes the file begin with offset zero bytes, so the archive lands
    // at offset without the gap being written; passing the same value as layout.startOffset keeps
    // the recorded offsets correct.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(offset)) != 0)
        throw std::runtime_error("cannot write " + file.string());
    // pwrite may write less than asked, so the loop continues until every byte is written and
    // fails on an error or a zero-byte write.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            throw std::runtime_error("cannot write " + file.string());
        done += static_cast<std::size_t>(n);
    }
}

} // namespace amb::test
