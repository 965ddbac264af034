// The AVX-512 level's primitives (AVX-512 F, BW, VL, VBMI, VBMI2, BMI1/2,
// POPCNT): one 64-byte vector a chunk, lane masks in mask registers, kept
// bytes packed by vpcompressb. Byte shifts and vpshufb work within 16-lane
// groups, so the octave scan settles what crosses them here. Included once,
// inside the level's target region.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/mdt_to_mdc_chunk_tables.h"

namespace quv::avx512 {

inline constexpr std::size_t LANES = 64;
using Vec = __m512i;
using Mask = __mmask64;  // a bit a lane

inline Vec load(const void* p) { return _mm512_loadu_si512(p); }
inline void store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec splat(unsigned char c) { return _mm512_set1_epi8(static_cast<char>(c)); }
inline Vec zero() { return _mm512_setzero_si512(); }
inline Vec table16(const unsigned char* sixteen)
{
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
}

inline Vec add(Vec a, Vec b) { return _mm512_add_epi8(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm512_sub_epi8(a, b); }
inline Vec bit_and(Vec a, Vec b) { return _mm512_and_si512(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
inline Vec max_u8(Vec a, Vec b) { return _mm512_max_epu8(a, b); }
template <int N>
inline Vec shift_up(Vec v)
{
    return _mm512_bslli_epi128(v, N);
}
inline Vec times16(Vec v) { return _mm512_slli_epi16(v, 4); }
inline Vec lookup16(Vec table, Vec index) { return _mm512_shuffle_epi8(table, index); }

inline Mask equal(Vec v, unsigned char c) { return _mm512_cmpeq_epi8_mask(v, splat(c)); }
inline Mask at_most(Vec v, unsigned char limit) { return _mm512_cmple_epu8_mask(v, splat(limit)); }
inline Mask either(Mask a, Mask b) { return a | b; }
inline Mask both(Mask a, Mask b) { return a & b; }
inline Vec select(Mask m, Vec yes, Vec no) { return _mm512_mask_mov_epi8(no, m, yes); }
inline Vec only(Mask m, Vec v) { return _mm512_maskz_mov_epi8(m, v); }

inline std::uint64_t lane_bits(Mask m) { return m; }
inline unsigned first_lane(std::uint64_t bits) { return static_cast<unsigned>(_tzcnt_u64(bits)); }
inline unsigned char first_byte(Vec v)
{
    return static_cast<unsigned char>(_mm_cvtsi128_si32(_mm512_castsi512_si128(v)));
}

// MDT to MDC.

// Lane i of table by the low nibble of lane i; 0 where bit 7 is set.
inline Vec nibble_lookup16(Vec table, Vec index) { return lookup16(table, index); }
// The lanes of first to first + count - 1.
inline Mask within(Vec v, unsigned char first, unsigned char count)
{
    return at_most(sub(v, splat(first)), static_cast<unsigned char>(count - 1));
}

inline Mask sharp_sign(Vec v) { return either(equal(v, '#'), equal(v, '+')); }

inline std::uint64_t chunk_bits(const Mask (&m)[1]) { return m[0]; }

inline constexpr bool OCTAVE_FIELDS_BY_SHUFFLE = false;
inline constexpr bool PACKED_CLASSES_BY_NIBBLES = false;

inline Mask digit_lanes(Vec /*lower*/, Vec /*before*/, std::uint64_t digits) { return digits; }

// Groups of 16 lanes move K groups up, zeros in.
template <int K>
inline Vec shift_groups(Vec v)
{
    return _mm512_alignr_epi64(v, zero(), 8 - 2 * K);
}

// The field carried in, in every lane. A group's lanes before its first
// digit take the field of the last digit in the groups before it, found by
// a running maximum over groups of (group + 1) << 3 | field; the last
// lane's field moves on.
inline Vec octave_carry(int octave) { return splat(static_cast<unsigned char>(octave)); }
inline Vec settle_fields(Vec latest, Vec& carry)
{
    const Vec own = bit_and(latest, splat(7));
    const Vec last = _mm512_shuffle_epi8(latest, splat(15));
    Vec passed = only(_mm512_movepi8_mask(last), bit_or(bit_and(last, splat(7)), load(octave_scan_tags.group)));
    passed = max_u8(passed, shift_groups<1>(passed));
    passed = max_u8(passed, shift_groups<2>(passed));
    const Vec entering = bit_and(max_u8(shift_groups<1>(passed), carry), splat(7));
    const Vec fields = select(_mm512_movepi8_mask(latest), own, entering);
    carry = _mm512_permutexvar_epi8(splat(63), fields);
    return fields;
}

inline unsigned char* put_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    store(o, _mm512_maskz_compress_epi8(keep, v));
    return o + _mm_popcnt_u64(keep);
}

// As put_kept, storing nothing past the kept bytes: for a chunk's last
// vector in an exact writer.
inline constexpr int LAST_KEPT_MIN = 0;
inline unsigned char* put_last_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    const auto n = static_cast<unsigned>(_mm_popcnt_u64(keep));
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~std::uint64_t{0}, n), _mm512_maskz_compress_epi8(keep, v));
    return o + n;
}

}  // namespace quv::avx512
