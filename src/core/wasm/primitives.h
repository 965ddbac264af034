// The WebAssembly SIMD level's primitives (simd128): 16-byte vectors, lane
// masks as vectors of 0 or 0xFF, swizzle for table lookups, bitmask for bit
// masks. Swizzle reads 0 for an index of 16 or more, as NEON's tbl does, so
// the MDC note tables are indexed the NEON way. Byte moves across lanes are
// shuffles with fixed lanes. Included once, by the level's kernels.cpp.
#pragma once

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "core/exact_copy.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_tables.h"

namespace quv::wasm {

inline constexpr std::size_t LANES = 16;
using Vec = v128_t;
using Mask = v128_t;  // 0 or 0xFF a lane
using Quad = v128_t;  // the 16 slots of four input bytes

inline Vec load(const void* p) { return wasm_v128_load(p); }
inline void store(void* p, Vec v) { wasm_v128_store(p, v); }
inline Vec splat(unsigned char c) { return wasm_u8x16_splat(c); }
inline Vec zero() { return wasm_i64x2_const(0, 0); }
inline Vec held(Vec v) { return v; }
inline Vec table16(const unsigned char* sixteen) { return load(sixteen); }

inline Vec add(Vec a, Vec b) { return wasm_i8x16_add(a, b); }
inline Vec sub(Vec a, Vec b) { return wasm_i8x16_sub(a, b); }
inline Vec bit_and(Vec a, Vec b) { return wasm_v128_and(a, b); }
inline Vec bit_or(Vec a, Vec b) { return wasm_v128_or(a, b); }
inline Vec bit_xor(Vec a, Vec b) { return wasm_v128_xor(a, b); }
inline Vec and_not(Vec a, Vec b) { return wasm_v128_andnot(a, b); }
inline Vec max_u8(Vec a, Vec b) { return wasm_u8x16_max(a, b); }

// Lane i of the result is lane i - N of v, zeros below N.
template <int N>
inline Vec shift_up(Vec v)
{
    constexpr auto from = [](int i) { return i < N ? 0 : 16 + i - N; };
    return wasm_i8x16_shuffle(zero(), v, from(0), from(1), from(2), from(3), from(4), from(5), from(6), from(7),
        from(8), from(9), from(10), from(11), from(12), from(13), from(14), from(15));
}
// Each lane times 16, for lanes below 16.
inline Vec times16(Vec v) { return wasm_i16x8_shl(v, 4); }
// Each lane's high nibble, in the 16-bit lanes' low bits (the caller masks).
inline Vec shr4(Vec v) { return wasm_u16x8_shr(v, 4); }
// Lane i of table by lane i of index; 0 where the index is 16 or more.
inline Vec lookup16(Vec table, Vec index) { return wasm_i8x16_swizzle(table, index); }
// Lane 15 in every lane.
inline Vec last_lane_everywhere(Vec v)
{
    return wasm_i8x16_shuffle(v, v, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
}

inline Mask equal(Vec v, unsigned char c) { return wasm_i8x16_eq(v, splat(c)); }
inline Mask same(Vec a, Vec b) { return wasm_i8x16_eq(a, b); }
inline Mask at_most(Vec v, unsigned char limit) { return wasm_u8x16_le(v, splat(limit)); }
inline Mask nonzero(Vec v) { return wasm_i8x16_ne(v, zero()); }
inline Mask either(Mask a, Mask b) { return wasm_v128_or(a, b); }
inline Mask both(Mask a, Mask b) { return wasm_v128_and(a, b); }
inline Vec select(Mask m, Vec yes, Vec no) { return wasm_v128_bitselect(yes, no, m); }
inline Vec only(Mask m, Vec v) { return wasm_v128_and(m, v); }
inline Mask lanes_below(Vec lane_index, unsigned count)
{
    return wasm_u8x16_gt(splat(static_cast<unsigned char>(count)), lane_index);
}

// A bit a lane; first_lane of a non-zero result is its lowest lane.
inline std::uint64_t lane_bits(Mask m) { return wasm_i8x16_bitmask(m); }
inline unsigned first_lane(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
inline unsigned char first_byte(Vec v) { return wasm_u8x16_extract_lane(v, 0); }

// MDT to MDC.

// Lane i of table by the low nibble of lane i.
inline Vec nibble_lookup16(Vec table, Vec index) { return lookup16(table, bit_and(index, splat(0x0F))); }
// The lanes of first to first + count - 1.
inline Mask within(Vec v, unsigned char first, unsigned char count)
{
    return at_most(sub(v, splat(first)), static_cast<unsigned char>(count - 1));
}

inline Mask sharp_sign(Vec v) { return either(equal(v, '#'), equal(v, '+')); }

// Bit i for byte i of a 64-byte chunk of four vectors.
inline std::uint64_t chunk_bits(const Mask (&m)[4])
{
    return lane_bits(m[0]) | lane_bits(m[1]) << 16 | lane_bits(m[2]) << 32 | lane_bits(m[3]) << 48;
}

// The lanes right after an 'o' in lower, before the vector before it.
inline constexpr bool OCTAVE_FIELDS_BY_SHUFFLE = false;
inline constexpr bool PACKED_CLASSES_BY_NIBBLES = false;

inline Mask digit_lanes(Vec lower, Vec before, std::uint64_t /*digits*/)
{
    const Vec previous =
        wasm_i8x16_shuffle(before, lower, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
    return equal(previous, 'o');
}

// The field carried in, in every lane; the last lane's moves on.
inline Vec octave_carry(int octave) { return splat(static_cast<unsigned char>(octave)); }
inline Vec settle_fields(Vec latest, Vec& carry)
{
    const Vec fields = bit_and(latest, splat(7));
    carry = last_lane_everywhere(fields);
    return fields;
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
inline unsigned char* put_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    const auto low = static_cast<unsigned>(keep & 0xFF);
    const auto high = static_cast<unsigned>(keep >> 8 & 0xFF);
    const Vec order = wasm_u64x2_make(compress_indexes.of[low], compress_indexes.upper[high]);
    const Vec packed = wasm_i8x16_swizzle(v, order);
    wasm_v128_store64_lane(o, packed, 0);
    o += __builtin_popcount(low);
    wasm_v128_store64_lane(o, packed, 1);
    return o + __builtin_popcount(high);
}

// As put_kept, storing nothing past the kept bytes, of which there must be
// at least LAST_KEPT_MIN (to cover what the vector before stored past its
// own): for a chunk's last vector in an exact writer.
inline constexpr int LAST_KEPT_MIN = 8;
inline unsigned char* put_last_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    return write_exactly<sizeof(Vec)>(o, [&](unsigned char* bytes) { return put_kept(bytes, v, keep); });
}

// MDC to MDT.

// Bit 7 and the low nibble, bit 7 flipped: a high byte indexes the 16-entry
// tables by its low nibble, text falls outside them and reads 0.
template <class Constants>
inline Vec nibble_index(const Constants& /*c*/, Vec raw)
{
    return bit_xor(bit_and(raw, splat(0x8F)), splat(0x80));
}

// The latest note's octave code before each lane, the scan's (before)
// lanes that have none taking the code carried in; carry becomes the last
// lane's code in every lane.
template <class Constants>
inline Vec previous_codes(const Constants& c, Vec before, Vec code, Mask note, Vec& carry)
{
    const Vec previous = bit_and(max_u8(before, carry), c.low_nibble);
    carry = last_lane_everywhere(select(note, code, previous));
    return previous;
}

inline Vec zip8_low(Vec a, Vec b)
{
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline Vec zip8_high(Vec a, Vec b)
{
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline Vec zip16_low(Vec a, Vec b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline Vec zip16_high(Vec a, Vec b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }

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

// Stores a quad's used slots first, by a control from mdc_quad_tables.
inline void pack_quad(unsigned char* o, Quad quad, const unsigned char* control)
{
    store(o, wasm_i8x16_swizzle(quad, load(control)));
}

}  // namespace quv::wasm
