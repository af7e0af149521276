#include "AmbStream/Codec/YuvConversion.h"

namespace amb {
namespace {

// Integer BT.601 coefficients for 8-bit limited range, scaled by 256.
inline std::uint8_t luma(const std::uint8_t* bgra)
{
    return std::uint8_t(((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 128) >> 8) + 16);
}

// From the sums of four pixels' channels: the scale grows by 4, hence the shift by 10.
inline std::uint8_t chromaU(int r, int g, int b)
{
    return std::uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
}

inline std::uint8_t chromaV(int r, int g, int b)
{
    return std::uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
}

} // namespace

void convertBgraToYuv420(const PixelBuffer& source, const YuvPlanes& target)
{
    const int width = source.width();
    const int height = source.height();
    const std::uint8_t* base = source.baseAddress();
    const std::size_t stride = source.bytesPerRow();
    for (int row = 0; row < height; row += 2) {
        // An odd last row or column pairs with itself.
        const bool pairedRow = row + 1 < height;
        const std::uint8_t* top = base + std::size_t(row) * stride;
        const std::uint8_t* bottom = pairedRow ? top + stride : top;
        std::uint8_t* yTop = target.y + std::ptrdiff_t(row) * target.yStride;
        std::uint8_t* yBottom = yTop + target.yStride;
        std::uint8_t* u = target.u + std::ptrdiff_t(row / 2) * target.uStride;
        std::uint8_t* v = target.v + std::ptrdiff_t(row / 2) * target.vStride;
        const int pairs = width / 2;
        for (int i = 0; i < pairs; ++i) {
            const std::uint8_t* a = top + 8 * i;
            const std::uint8_t* b = bottom + 8 * i;
            yTop[2 * i] = luma(a);
            yTop[2 * i + 1] = luma(a + 4);
            if (pairedRow) {
                yBottom[2 * i] = luma(b);
                yBottom[2 * i + 1] = luma(b + 4);
            }
            const int r = a[2] + a[6] + b[2] + b[6];
            const int g = a[1] + a[5] + b[1] + b[5];
            const int bl = a[0] + a[4] + b[0] + b[4];
            u[i] = chromaU(r, g, bl);
            v[i] = chromaV(r, g, bl);
        }
        if (width % 2 == 1) {
            const std::uint8_t* a = top + 4 * (width - 1);
            const std::uint8_t* b = bottom + 4 * (width - 1);
            yTop[width - 1] = luma(a);
            if (pairedRow)
                yBottom[width - 1] = luma(b);
            const int r = 2 * (a[2] + b[2]);
            const int g = 2 * (a[1] + b[1]);
            const int bl = 2 * (a[0] + b[0]);
            u[pairs] = chromaU(r, g, bl);
            v[pairs] = chromaV(r, g, bl);
        }
    }
}

} // namespace amb
