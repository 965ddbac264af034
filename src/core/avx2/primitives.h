// The AVX2 level's primitives (x86-64-v3: AVX2, BMI1/2, LZCNT, POPCNT):
// 32-byte vectors as two 128-bit halves, which vpshufb and the byte shifts
// work within, so what crosses from the lower half to the upper is done
// here; kept bytes and quads are packed 128 bits at a time. Included once,
// inside the level's target region.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/byte_splats.h"
#include "core/sse4/pack128.h"

namespace quv::avx2 {

inline constexpr std::size_t LANES = 32;
using Vec = __m256i;
using Mask = __m256i;  // 0 or 0xFF a lane
using Quad = __m128i;

inline Vec load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// g++ 12 builds each constant splat anew inside the loops (a move, a
// broadcast), so there it is read from a table it cannot see into, a memory
// operand where it is used; clang keeps them in registers or folds them from
// its own constants, and the table would cost it loads.
#if defined(__clang__)
inline Vec splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
#else
inline Vec splat(unsigned char c) { return load(byte_splats.of[c]); }
#endif
inline Vec zero() { return _mm256_setzero_si256(); }
// Hides a constant's value from the compiler, which would otherwise build it
// anew inside the loop (three instructions) where registers run short; a
// spilled constant is read back as a memory operand instead.
inline Vec held(Vec v)
{
    __asm__("" : "+x"(v));
    return v;
}
inline Vec table16(const unsigned char* sixteen)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
}

inline Vec add(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
inline Vec bit_and(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec bit_xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec and_not(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }
inline Vec max_u8(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
template <int N>
inline Vec shift_up(Vec v)
{
    return _mm256_slli_si256(v, N);
}
inline Vec times16(Vec v) { return _mm256_slli_epi16(v, 4); }
inline Vec shr4(Vec v) { return _mm256_srli_epi16(v, 4); }
inline Vec lookup16(Vec table, Vec index) { return _mm256_shuffle_epi8(table, index); }

inline Mask equal(Vec v, unsigned char c) { return _mm256_cmpeq_epi8(v, splat(c)); }
inline Mask same(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
inline Mask at_most(Vec v, unsigned char limit) { return same(_mm256_min_epu8(v, splat(limit)), v); }
inline Mask nonzero(Vec v) { return _mm256_cmpgt_epi8(v, zero()); }
inline Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
inline Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
inline Vec select(Mask m, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, m); }
inline Vec only(Mask m, Vec v) { return _mm256_and_si256(m, v); }
inline Mask lanes_below(Vec lane_index, unsigned count)
{
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(count)), lane_index);
}

inline std::uint64_t lane_bits(Mask m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
inline unsigned first_lane(std::uint64_t bits) { return static_cast<unsigned>(_tzcnt_u64(bits)); }
inline unsigned char first_byte(Vec v) { return static_cast<unsigned char>(_mm256_cvtsi256_si32(v)); }
// Every lane takes lane 15 of its half.
inline Vec last_of_halves(Vec v) { return _mm256_shuffle_epi8(v, splat(15)); }

// MDT to MDC.

// Lane i of table by the low nibble of lane i; 0 where bit 7 is set.
inline Vec nibble_lookup16(Vec table, Vec index) { return lookup16(table, index); }
// The lanes of first to first + count - 1 (count below 128): adding
// 0x80 - first puts them, alone, at the signed bytes from -128 on, which
// one signed compare finds.
inline Mask within(Vec v, unsigned char first, unsigned char count)
{
    return _mm256_cmpgt_epi8(splat(static_cast<unsigned char>(0x80 + count)),
        add(v, splat(static_cast<unsigned char>(0x80 - first))));
}

inline Mask sharp_sign(Vec v) { return either(equal(v, '#'), equal(v, '+')); }

inline std::uint64_t chunk_bits(const Mask (&m)[2]) { return lane_bits(m[0]) | lane_bits(m[1]) << 32; }

inline constexpr bool OCTAVE_FIELDS_BY_SHUFFLE = false;
inline constexpr bool PACKED_CLASSES_BY_NIBBLES = false;

inline Mask digit_lanes(Vec lower, Vec before, std::uint64_t /*digits*/)
{
    return equal(_mm256_alignr_epi8(lower, _mm256_permute2x128_si256(before, lower, 0x21), 15), 'o');
}

// The field carried in, in every lane. Lanes of the upper half before its
// first digit take the lower half's last field, and the last lane's field
// moves on.
inline Vec octave_carry(int octave) { return splat(static_cast<unsigned char>(octave)); }
inline Vec settle_fields(Vec latest, Vec& carry)
{
    const Vec own = bit_and(latest, splat(7));
    const Vec entering = _mm256_permute2x128_si256(carry, last_of_halves(own), 0x20);
    const Vec fields = _mm256_blendv_epi8(entering, own, latest);  // tagged lanes keep their own
    const Vec last = last_of_halves(fields);
    carry = _mm256_permute2x128_si256(last, last, 0x11);
    return fields;
}

inline unsigned char* put_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    o = put_kept16(o, _mm256_castsi256_si128(v), static_cast<unsigned>(keep & 0xFFFF));
    return put_kept16(o, _mm256_extracti128_si256(v, 1), static_cast<unsigned>(keep >> 16));
}

// As put_kept, storing nothing past the kept bytes, of which the upper 16
// lanes must keep at least LAST_KEPT_MIN: for a chunk's last vector in an
// exact writer.
inline constexpr int LAST_KEPT_MIN = 8;
inline unsigned char* put_last_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    o = put_kept16(o, _mm256_castsi256_si128(v), static_cast<unsigned>(keep & 0xFFFF));
    return put_last_kept16(o, _mm256_extracti128_si256(v, 1), static_cast<unsigned>(keep >> 16));
}

// MDC to MDT.

template <class Constants>
inline Vec nibble_index(const Constants& c, Vec raw)
{
    return bit_xor(raw, c.flip);
}

// The scan ran per half: the code carried in reaches the upper half
// through the lower half's last note, and carry becomes the group's last.
template <class Constants>
inline Vec previous_codes(const Constants& c, Vec before, Vec code, Mask note, Vec& carry)
{
    // Each half's last note (0 for none), in every lane of that half; the
    // lower half's also in every lane of both.
    const Vec last = lookup16(select(note, code, bit_and(before, c.low_nibble)), c.lane15);
    const Vec last_lo = _mm256_permute4x64_epi64(last, 0x00);
    const Vec last_hi = _mm256_permute4x64_epi64(last, 0xFF);
    // The code carried into the upper half, then out of the group.
    const Vec middle = select(same(last_lo, zero()), carry, last_lo);
    const Vec carried_in = _mm256_blend_epi32(carry, middle, 0xF0);
    carry = select(same(last_hi, zero()), middle, last_hi);
    return bit_and(max_u8(before, carried_in), c.low_nibble);
}

inline Vec zip8_low(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
inline Vec zip8_high(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
inline Vec zip16_low(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
inline Vec zip16_high(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }

// Within each half the unpacks take bytes 0-7 and 8-15, so the two masks
// hold the shapes of quads 0, 1, 4, 5 and of 2, 3, 6, 7; left in that
// order, shape_byte finds each.
inline std::uint64_t quad_shapes(Vec sharp, Mask change)
{
    const auto shapes_0145 = static_cast<std::uint32_t>(_mm256_movemask_epi8(zip8_low(sharp, change)));
    const auto shapes_2367 = static_cast<std::uint32_t>(_mm256_movemask_epi8(zip8_high(sharp, change)));
    return shapes_0145 | std::uint64_t{shapes_2367} << 32;
}
inline constexpr int shape_byte(int q)
{
    constexpr int bytes[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    return bytes[q];
}

// Quads 0-3 in the lower halves of the four vectors, 4-7 in the upper.
inline Quad quad_of(const Vec (&quads)[4], int q)
{
    return q < 4 ? _mm256_castsi256_si128(quads[q]) : _mm256_extracti128_si256(quads[q - 4], 1);
}

}  // namespace quv::avx2
