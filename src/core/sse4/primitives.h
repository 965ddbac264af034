// The SSE4 level's primitives (x86-64-v2: SSSE3, SSE4.1, SSE4.2, POPCNT):
// 16-byte vectors, lane masks as vectors of 0 or 0xFF, pshufb for table
// lookups, pmovmskb for bit masks. The generic chunk loops are written
// against these names. Included once, inside the level's target region.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/sse4/pack128.h"

namespace quv::sse4 {

inline constexpr std::size_t LANES = 16;
using Vec = __m128i;
using Mask = __m128i;  // 0 or 0xFF a lane
using Quad = __m128i;  // the 16 slots of four input bytes

inline Vec load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Vec splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline Vec zero() { return _mm_setzero_si128(); }
// A constant kept in a register; the plain value serves here.
inline Vec held(Vec v) { return v; }
inline Vec table16(const unsigned char* sixteen) { return load(sixteen); }

inline Vec add(Vec a, Vec b) { return _mm_add_epi8(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
inline Vec bit_and(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec bit_xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec and_not(Vec a, Vec b) { return _mm_andnot_si128(b, a); }
inline Vec max_u8(Vec a, Vec b) { return _mm_max_epu8(a, b); }
// Lanes of a 16-lane group move n up, zeros in.
template <int N>
inline Vec shift_up(Vec v)
{
    return _mm_slli_si128(v, N);
}
// Each lane times 16, for lanes below 16.
inline Vec times16(Vec v) { return _mm_slli_epi16(v, 4); }
// Each lane's high nibble, in the 16-bit lanes' low bits (the caller masks).
inline Vec shr4(Vec v) { return _mm_srli_epi16(v, 4); }
// Lane i of table (16 bytes a group) by lane i of index; 0 where bit 7 is set.
inline Vec lookup16(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }

inline Mask equal(Vec v, unsigned char c) { return _mm_cmpeq_epi8(v, splat(c)); }
inline Mask same(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
inline Mask at_most(Vec v, unsigned char limit) { return same(_mm_min_epu8(v, splat(limit)), v); }
// For lanes of 0 to 127.
inline Mask nonzero(Vec v) { return _mm_cmpgt_epi8(v, zero()); }
inline Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
inline Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
inline Vec select(Mask m, Vec yes, Vec no) { return _mm_blendv_epi8(no, yes, m); }
inline Vec only(Mask m, Vec v) { return _mm_and_si128(m, v); }
inline Mask lanes_below(Vec lane_index, unsigned count)
{
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), lane_index);
}

// A bit a lane; first_lane of a non-zero result is its lowest lane.
inline std::uint64_t lane_bits(Mask m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
inline unsigned first_lane(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
inline unsigned char first_byte(Vec v) { return static_cast<unsigned char>(_mm_cvtsi128_si32(v)); }

// MDT to MDC.

// Lane i of table by the low nibble of lane i; 0 where bit 7 is set.
inline Vec nibble_lookup16(Vec table, Vec index) { return lookup16(table, index); }
// The lanes of first to first + count - 1 (count below 128): adding
// 0x80 - first puts them, alone, at the signed bytes from -128 on, which
// one signed compare finds.
inline Mask within(Vec v, unsigned char first, unsigned char count)
{
    return _mm_cmpgt_epi8(splat(static_cast<unsigned char>(0x80 + count)),
        add(v, splat(static_cast<unsigned char>(0x80 - first))));
}

// The lanes of '#' or '+', which differ in bit 3 alone: one compare, a copy
// fewer than two where every operation overwrites a register.
inline Mask sharp_sign(Vec v) { return equal(bit_or(v, splat(8)), '+'); }

// Bit i for byte i of a 64-byte chunk of four vectors.
inline std::uint64_t chunk_bits(const Mask (&m)[4])
{
    return lane_bits(m[0]) | lane_bits(m[1]) << 16 | lane_bits(m[2]) << 32 | lane_bits(m[3]) << 48;
}

// The octave fields come from the digits' lanes by a shuffle, not from the
// scan: each lane's latest digit from a table by the 16 bits of digits,
// four byte shifts and maxima fewer.
inline constexpr bool OCTAVE_FIELDS_BY_SHUFFLE = true;

// Packed MDT classes the bytes by two nibble lookups instead of compares:
// a class a bit of the lookups' AND, each mask in bit 7 of its lanes.
inline constexpr bool PACKED_CLASSES_BY_NIBBLES = true;

// Each class's bits for the 16 lanes of b, bit i for lane i.
struct PackedClassBits {
    std::uint64_t numeric;  // '*', '+', 'L', 'T'
    std::uint64_t rest;     // 'R'
    std::uint64_t note;     // 'A' to 'G'
    std::uint64_t octave;   // 'O'
    std::uint64_t digit;
    std::uint64_t accidental;  // '#', '+', '-'
};

// Takes bit 7 of c's lanes there and then: the empty asm ties c to the
// bits, so that g++ does not compute the next shifts of c ahead and spill
// them, as it did.
inline std::uint64_t take_bits(Vec& c)
{
    std::uint64_t bits = lane_bits(c);
    asm("" : "+x"(c), "+r"(bits));
    return bits;
}

// `note` becomes a mask of the note letters, in bit 7 of each lane.
inline PackedClassBits packed_class_bits(Vec b, Mask& note)
{
    using C = PackedNibbleClasses;
    const Vec low = lookup16(table16(packed_nibble_classes.low), b);
    const Vec high = lookup16(table16(packed_nibble_classes.high), bit_and(shr4(b), splat(0x0F)));
    Vec c = bit_and(low, high);
    PackedClassBits k;
    // A saturating add sets bit 7 where any bit from T up is set.
    Vec numeric = _mm_adds_epu8(c, splat(0x80 - C::T));
    k.numeric = take_bits(numeric);
    // Then each lower bit into bit 7 in turn.
    c = _mm_slli_epi16(c, 3);
    k.rest = take_bits(c);
    c = add(c, c);
    note = c;
    k.note = take_bits(c);
    c = add(c, c);
    k.octave = take_bits(c);
    c = add(c, c);
    k.digit = take_bits(c);
    c = add(c, c);
    k.accidental = lane_bits(c);
    return k;
}

// The field carried in, in every lane.
inline Vec octave_carry(int octave) { return splat(static_cast<unsigned char>(octave)); }

// The field in force at each lane, 8 added where a digit of v (bits set in
// digits) sets it, which the times 16 of the note bytes puts in their note
// bit; carry becomes the last lane's field.
inline Vec octave_fields_by_shuffle(Vec b, std::uint64_t digits, Vec& carry)
{
    const unsigned low = digits & 0xFF;
    const unsigned high = digits >> 8 & 0xFF;
    const __m128i low_latest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&latest_set_lanes.of[low]));
    Vec latest = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low_latest), reinterpret_cast<const double*>(&latest_set_lanes.upper[high])));
    // The upper lanes before the first upper digit take the lower half's
    // latest: 0x80 (none) is the least signed byte.
    latest = _mm_max_epi8(latest, lookup16(latest, table16(latest_set_lanes.spread_lower)));
    const Vec digit_fields = bit_or(bit_and(sub(b, splat('1')), splat(7)), splat(8));
    const Vec fields = max_u8(lookup16(digit_fields, latest), carry);
    carry = bit_and(lookup16(fields, splat(15)), splat(7));
    return fields;
}

// Writes the bytes of v whose bits are set in keep, in order; may write up
// to 16 bytes at o.
inline unsigned char* put_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    return put_kept16(o, v, static_cast<unsigned>(keep));
}

// As put_kept, storing nothing past the kept bytes, of which there must be
// at least LAST_KEPT_MIN: for a chunk's last vector in an exact writer.
inline constexpr int LAST_KEPT_MIN = 8;
inline unsigned char* put_last_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    return put_last_kept16(o, v, static_cast<unsigned>(keep));
}

// MDC to MDT.

// The index of a byte into the 16-entry note tables: text reads 0.
template <class Constants>
inline Vec nibble_index(const Constants& c, Vec raw)
{
    return bit_xor(raw, c.flip);
}

// The latest note's octave code before each lane, the scan's (before)
// lanes that have none taking the code carried in; carry becomes the last
// lane's code in every lane.
template <class Constants>
inline Vec previous_codes(const Constants& c, Vec before, Vec code, Mask note, Vec& carry)
{
    const Vec previous = bit_and(max_u8(before, carry), c.low_nibble);
    carry = lookup16(select(note, code, previous), c.lane15);
    return previous;
}

inline Vec zip8_low(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
inline Vec zip8_high(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
inline Vec zip16_low(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
inline Vec zip16_high(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }

// The quads' shapes, a byte each, lowest first: sign bits of the '+' and
// octave-change lanes interleaved.
inline std::uint64_t quad_shapes(Vec sharp, Mask change)
{
    return lane_bits(zip8_low(sharp, change)) | lane_bits(zip8_high(sharp, change)) << 16;
}

// Quad q of the four interleaved vectors; one quad a vector here.
// Quad q's shape is byte q of the shapes.
inline constexpr int shape_byte(int q) { return q; }
inline Quad quad_of(const Vec (&quads)[4], int q) { return quads[q]; }

}  // namespace quv::sse4
