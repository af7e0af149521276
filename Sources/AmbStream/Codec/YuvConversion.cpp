#include "AmbStream/Codec/YuvConversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Pixels [from, to) of one row pair, `to - from` even; `bottom` is `top` for an unpaired last row.
void convertPairs(const std::uint8_t* top, const std::uint8_t* bottom, bool pairedRow, std::uint8_t* yTop,
                  std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v, int from, int to)
{
    for (int i = from / 2; i < to / 2; ++i) {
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
}

#if defined(__SSE2__)
// The same integer formulas eight pixels at a time; the results are bit for bit those of the scalar code.
// The alpha lane is replaced by 1 so that one multiply-add also adds the rounding constant.
class Sse2Rows {
public:
    // Four luma values from 4 BGRA pixels.
    __m128i luma4(__m128i pixels) const
    {
        const __m128i withOne = _mm_or_si128(_mm_and_si128(pixels, colourMask_), alphaOne8_);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(withOne, zero_), lumaCoefficients_);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(withOne, zero_), lumaCoefficients_);
        return _mm_add_epi32(_mm_srai_epi32(pairSums(lo, hi), 8), _mm_set1_epi32(16));
    }

    // Eight luma bytes from 8 BGRA pixels at `row`.
    void luma8(const std::uint8_t* row, std::uint8_t* out) const
    {
        const __m128i first = luma4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
        const __m128i second = luma4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16)));
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }

    // Four U and four V bytes from the 2 × 2 blocks of 8 pixels in two rows.
    void chroma4(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v) const
    {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16));
        // Channel sums of blocks 0 and 1, then 2 and 3, as 16-bit B G R A per block.
        const __m128i first = blockSums(_mm_add_epi16(_mm_unpacklo_epi8(t0, zero_), _mm_unpacklo_epi8(b0, zero_)),
                                        _mm_add_epi16(_mm_unpackhi_epi8(t0, zero_), _mm_unpackhi_epi8(b0, zero_)));
        const __m128i second = blockSums(_mm_add_epi16(_mm_unpacklo_epi8(t1, zero_), _mm_unpacklo_epi8(b1, zero_)),
                                         _mm_add_epi16(_mm_unpackhi_epi8(t1, zero_), _mm_unpackhi_epi8(b1, zero_)));
        store4(chroma(first, second, uCoefficients_), u);
        store4(chroma(first, second, vCoefficients_), v);
    }

private:
    // Adds the two halves of each multiply-add: lanes (0+1, 2+3) of `lo` then of `hi`.
    static __m128i pairSums(__m128i lo, __m128i hi)
    {
        const __m128 a = _mm_castsi128_ps(lo);
        const __m128 b = _mm_castsi128_ps(hi);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }

    // From column sums of pixels 0,1 (`lo`) and 2,3 (`hi`): the sums of blocks (0,1) and (2,3), alpha lane 1.
    __m128i blockSums(__m128i lo, __m128i hi) const
    {
        const __m128i block0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
        const __m128i block1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
        return _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi64(block0, block1), colourMask16_), alphaOne16_);
    }

    __m128i chroma(__m128i first, __m128i second, __m128i coefficients) const
    {
        const __m128i sums = pairSums(_mm_madd_epi16(first, coefficients), _mm_madd_epi16(second, coefficients));
        return _mm_add_epi32(_mm_srai_epi32(sums, 10), _mm_set1_epi32(128));
    }

    static void store4(__m128i values, std::uint8_t* out)
    {
        const __m128i words = _mm_packs_epi32(values, values);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        __builtin_memcpy(out, &bytes, 4);
    }

    const __m128i zero_ = _mm_setzero_si128();
    const __m128i colourMask_ = _mm_set1_epi32(0x00ffffff);
    const __m128i alphaOne8_ = _mm_set1_epi32(0x01000000);
    const __m128i colourMask16_ = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alphaOne16_ = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
    // Lanes B, G, R, rounding.
    const __m128i lumaCoefficients_ = _mm_set_epi16(128, 66, 129, 25, 128, 66, 129, 25);
    const __m128i uCoefficients_ = _mm_set_epi16(512, -38, -74, 112, 512, -38, -74, 112);
    const __m128i vCoefficients_ = _mm_set_epi16(512, 112, -94, -18, 512, 112, -94, -18);
};
#endif

} // namespace

void convertBgraToYuv420(const PixelBuffer& source, const YuvPlanes& target)
{
    const int width = source.width();
    const int height = source.height();
    const std::uint8_t* base = source.baseAddress();
    const std::size_t stride = source.bytesPerRow();
    const int pairs = width / 2;
#if defined(__SSE2__)
    const Sse2Rows simd;
    const int vectorWidth = width / 8 * 8;
#else
    const int vectorWidth = 0;
#endif
    for (int row = 0; row < height; row += 2) {
        // An odd last row or column pairs with itself.
        const bool pairedRow = row + 1 < height;
        const std::uint8_t* top = base + std::size_t(row) * stride;
        const std::uint8_t* bottom = pairedRow ? top + stride : top;
        std::uint8_t* yTop = target.y + std::ptrdiff_t(row) * target.yStride;
        std::uint8_t* yBottom = yTop + target.yStride;
        std::uint8_t* u = target.u + std::ptrdiff_t(row / 2) * target.uStride;
        std::uint8_t* v = target.v + std::ptrdiff_t(row / 2) * target.vStride;
#if defined(__SSE2__)
        for (int x = 0; x < vectorWidth; x += 8) {
            simd.luma8(top + 4 * x, yTop + x);
            if (pairedRow)
                simd.luma8(bottom + 4 * x, yBottom + x);
            simd.chroma4(top + 4 * x, bottom + 4 * x, u + x / 2, v + x / 2);
        }
#endif
        convertPairs(top, bottom, pairedRow, yTop, yBottom, u, v, vectorWidth, 2 * pairs);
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
