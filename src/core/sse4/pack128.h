// Packing by pshufb in 128 bits, for the x86 levels without a byte
// compress: SSE4, and AVX2 a 128-bit half at a time. No include guard: each
// of those levels includes it once, in its own namespace (QUV_LEVEL) and
// target region, so each compiles its own copy.

#include <immintrin.h>

#include <cstdint>

#include "core/mdt_to_mdc_chunk_tables.h"

namespace quv::QUV_LEVEL {

// The bytes of v whose bits are set in keep (16 bits): the low half's
// from byte 0, the high half's from byte 8.
inline __m128i pack16(__m128i v, unsigned keep)
{
    const __m128i low_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&compress_indexes.of[keep & 0xFF]));
    const __m128i order = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low_order),
        reinterpret_cast<const double*>(&compress_indexes.upper[keep >> 8 & 0xFF])));
    return _mm_shuffle_epi8(v, order);
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
inline unsigned char* put_kept16(unsigned char* o, __m128i v, unsigned keep)
{
    const __m128i packed = pack16(v, keep);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    o += _mm_popcnt_u32(keep & 0xFF);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(packed));
    return o + _mm_popcnt_u32(keep >> 8 & 0xFF);
}

// As put_kept16, but stores nothing past the kept bytes, of which there are
// at least 8: the second store ends at the last of them, over bytes the
// first one wrote.
inline unsigned char* put_last_kept16(unsigned char* o, __m128i v, unsigned keep)
{
    const __m128i packed = pack16(v, keep);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    const auto low = static_cast<unsigned>(_mm_popcnt_u32(keep & 0xFF));
    const auto high = static_cast<unsigned>(_mm_popcnt_u32(keep >> 8 & 0xFF));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tail_indexes.of[low * 9 + high]));
    o += low + high;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o - 8), _mm_shuffle_epi8(packed, order));
    return o;
}

// Stores a quad's used slots first, by a control from mdc_quad_tables.
inline void pack_quad(unsigned char* o, __m128i quad, const unsigned char* control)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
        _mm_shuffle_epi8(quad, _mm_loadu_si128(reinterpret_cast<const __m128i*>(control))));
}

}  // namespace quv::QUV_LEVEL
