/*
 * Turns 32-bit B, G, R, X pixels into a minimal PNG file. Rows are repacked as R, G, B after a
 * leading filter byte, compressed with zlib in one call, and framed as the signature followed by
 * IHDR, IDAT and IEND chunks, each carrying its length and CRC. write hands the encoded bytes to
 * writeFileAtomically.
 */
#include "AmbCore/Support/PngImage.h"

#include "AmbCore/Support/AtomicFile.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace amb::PngImage {
namespace {

void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// A chunk is the data length, then the type and data, then a CRC-32 computed over the type and
// data only. start marks where that CRC range begins, just after the length.
void appendChunk(std::string& out, std::string_view type, std::string_view data)
{
    appendBigEndian(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    appendBigEndian(out, std::uint32_t(crc32(0, bytes, uInt(out.size() - start))));
}

} // namespace

std::string encode(const std::uint8_t* pixels, int width, int height, int bytesPerRow)
{
    constexpr int maxSide = 1 << 15;
    // bytesPerRow must cover four bytes per pixel, so a row with padding after it is accepted but
    // a short stride is refused.
    if (!pixels || width <= 0 || height <= 0 || width > maxSide || height > maxSide || bytesPerRow < width * 4)
        throw std::runtime_error("no image to write");
    // Every row starts with its filter byte (0, none).
    std::string raw;
    raw.reserve(std::size_t(height) * (std::size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(bytesPerRow);
        for (int x = 0; x < width; ++x) {
            // In the source, byte 2 is red and byte 0 is blue, so the order is reversed into R, G,
            // B, and the fourth byte is dropped.
            raw += char(row[x * 4 + 2]);
            raw += char(row[x * 4 + 1]);
            raw += char(row[x * 4]);
        }
    }
    // compressBound gives the worst-case output size. compress2 then updates packedSize to the
    // real size, which the resize trims the buffer to.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("the image could not be compressed");
    packed.resize(packedSize);

    std::string header;
    appendBigEndian(header, std::uint32_t(width));
    appendBigEndian(header, std::uint32_t(height));
    header += std::string_view("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

void write(const std::filesystem::path& path, const std::uint8_t* pixels, int width, int height, int bytesPerRow)
{
    writeFileAtomically(path, encode(pixels, width, height, bytesPerRow), 0644);
}

} // namespace amb::PngImage
