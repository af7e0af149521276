/*
 * Computes the CRC-32 byte by byte through a 256-entry lookup table that is built on first use and
 * shared by every later call.
 */
#include "AmbVM/Zip/CRC32.h"

namespace amb::CRC32 {

const std::array<std::uint32_t, 256>& table()
{
    static const std::array<std::uint32_t, 256> built = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t j = 0; j < 256; ++j) {
            std::uint32_t c = j;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[j] = c;
        }
        return t;
    }();
    return built;
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes)
{
    const auto& t = table();
    // Starting from all ones and inverting at the end makes an empty span give 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = t[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace amb::CRC32
