// The NEON level's primitives (every aarch64 CPU): 16-byte vectors, lane
// masks as vectors of 0 or 0xFF, tbl for table lookups. NEON has no
// movemask: a chunk's bit masks come from bit weights and pairwise adds,
// a vector's lanes from a narrowing shift, 4 bits a lane.
#pragma once

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/exact_copy.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_tables.h"

namespace quv::neon {

inline constexpr std::size_t LANES = 16;
using Vec = uint8x16_t;
using Mask = uint8x16_t;  // 0 or 0xFF a lane
using Quad = uint8x16_t;

inline Vec load(const unsigned char* p) { return vld1q_u8(p); }
inline void store(unsigned char* p, Vec v) { vst1q_u8(p, v); }
inline Vec splat(unsigned char c) { return vdupq_n_u8(c); }
inline Vec zero() { return vdupq_n_u8(0); }
inline Vec held(Vec v) { return v; }
inline Vec table16(const unsigned char* sixteen) { return vld1q_u8(sixteen); }

inline Vec add(Vec a, Vec b) { return vaddq_u8(a, b); }
inline Vec sub(Vec a, Vec b) { return vsubq_u8(a, b); }
inline Vec bit_and(Vec a, Vec b) { return vandq_u8(a, b); }
inline Vec bit_or(Vec a, Vec b) { return vorrq_u8(a, b); }
inline Vec and_not(Vec a, Vec b) { return vbicq_u8(a, b); }
inline Vec max_u8(Vec a, Vec b) { return vmaxq_u8(a, b); }
template <int N>
inline Vec shift_up(Vec v)
{
    return vextq_u8(zero(), v, 16 - N);
}
inline Vec times16(Vec v) { return vshlq_n_u8(v, 4); }
inline Vec shr4(Vec v) { return vshrq_n_u8(v, 4); }
// Lane i of table by lane i of index; 0 where the index is 16 or more.
inline Vec lookup16(Vec table, Vec index) { return vqtbl1q_u8(table, index); }

inline Mask equal(Vec v, unsigned char c) { return vceqq_u8(v, splat(c)); }
inline Mask same(Vec a, Vec b) { return vceqq_u8(a, b); }
inline Mask at_most(Vec v, unsigned char limit) { return vcleq_u8(v, splat(limit)); }
inline Mask nonzero(Vec v) { return vtstq_u8(v, v); }
inline Mask either(Mask a, Mask b) { return vorrq_u8(a, b); }
inline Mask both(Mask a, Mask b) { return vandq_u8(a, b); }
inline Vec select(Mask m, Vec yes, Vec no) { return vbslq_u8(m, yes, no); }
inline Vec only(Mask m, Vec v) { return vandq_u8(m, v); }
inline Mask lanes_below(Vec lane_index, unsigned count)
{
    return vcgtq_u8(vdupq_n_u8(static_cast<std::uint8_t>(count)), lane_index);
}

// 4 bits a lane, lane j at bits 4j; first_lane of a non-zero result is its
// lowest lane.
inline std::uint64_t lane_bits(Mask m)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}
inline unsigned first_lane(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)) / 4; }
inline unsigned char first_byte(Vec v) { return vgetq_lane_u8(v, 0); }

// MDT to MDC.

// Lane i of table by the low nibble of lane i.
inline Vec nibble_lookup16(Vec table, Vec index) { return lookup16(table, bit_and(index, splat(0x0F))); }
// The lanes of first to first + count - 1.
inline Mask within(Vec v, unsigned char first, unsigned char count)
{
    return at_most(sub(v, splat(first)), static_cast<unsigned char>(count - 1));
}

inline Mask sharp_sign(Vec v) { return either(equal(v, '#'), equal(v, '+')); }

// Bit i for byte i of a 64-byte chunk of four vectors: each lane's weight
// within its 8 lanes, summed by pairwise adds.
inline std::uint64_t chunk_bits(const Mask (&m)[4])
{
    static constexpr unsigned char weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t w = vld1q_u8(weights);
    const uint8x16_t a = vpaddq_u8(vandq_u8(m[0], w), vandq_u8(m[1], w));
    const uint8x16_t b = vpaddq_u8(vandq_u8(m[2], w), vandq_u8(m[3], w));
    const uint8x16_t ab = vpaddq_u8(a, b);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(ab, ab)), 0);
}

inline constexpr bool OCTAVE_FIELDS_BY_SHUFFLE = false;
inline constexpr bool PACKED_CLASSES_BY_NIBBLES = false;

inline Mask digit_lanes(Vec lower, Vec before, std::uint64_t /*digits*/)
{
    return equal(vextq_u8(before, lower, 15), 'o');
}

// The field carried in, in every lane; the last lane's moves on.
inline Vec octave_carry(int octave) { return splat(static_cast<unsigned char>(octave)); }
inline Vec settle_fields(Vec latest, Vec& carry)
{
    const Vec fields = bit_and(latest, splat(7));
    carry = vdupq_laneq_u8(fields, 15);
    return fields;
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
inline unsigned char* put_kept(unsigned char* o, Vec v, std::uint64_t keep)
{
    const auto low = static_cast<unsigned>(keep & 0xFF);
    const auto high = static_cast<unsigned>(keep >> 8 & 0xFF);
    vst1_u8(o, vtbl1_u8(vget_low_u8(v), vcreate_u8(compress_indexes.of[low])));
    o += std::popcount(low);
    vst1_u8(o, vtbl1_u8(vget_high_u8(v), vcreate_u8(compress_indexes.of[high])));
    return o + std::popcount(high);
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
    return veorq_u8(vandq_u8(raw, vdupq_n_u8(0x8F)), vdupq_n_u8(0x80));
}

template <class Constants>
inline Vec previous_codes(const Constants& c, Vec before, Vec code, Mask note, Vec& carry)
{
    const Vec previous = bit_and(max_u8(before, carry), c.low_nibble);
    carry = vdupq_laneq_u8(select(note, code, previous), 15);
    return previous;
}

inline Vec zip8_low(Vec a, Vec b) { return vzip1q_u8(a, b); }
inline Vec zip8_high(Vec a, Vec b) { return vzip2q_u8(a, b); }
inline Vec zip16_low(Vec a, Vec b)
{
    return vreinterpretq_u8_u16(vzip1q_u16(vreinterpretq_u16_u8(a), vreinterpretq_u16_u8(b)));
}
inline Vec zip16_high(Vec a, Vec b)
{
    return vreinterpretq_u8_u16(vzip2q_u16(vreinterpretq_u16_u8(a), vreinterpretq_u16_u8(b)));
}

// Per byte its slot count minus one (1 for a '+', 2 for an octave change),
// moved to its place in the quad's shape and summed per quad.
inline std::uint64_t quad_shapes(Vec sharp, Mask change)
{
    const uint8x16_t extra = vorrq_u8(vshrq_n_u8(sharp, 7), vandq_u8(change, vdupq_n_u8(2)));
    const uint8x16_t placed = vshlq_u8(extra, vreinterpretq_s8_u8(vld1q_u8(mdc_nibble_tables.shape_shift)));
    const uint8x16_t pairs = vpaddq_u8(placed, placed);
    return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pairs, pairs)), 0);
}

// Quad q's shape is byte q of the shapes.
inline constexpr int shape_byte(int q) { return q; }
inline Quad quad_of(const Vec (&quads)[4], int q) { return quads[q]; }
inline void pack_quad(unsigned char* o, Quad quad, const unsigned char* control)
{
    vst1q_u8(o, vqtbl1q_u8(quad, vld1q_u8(control)));
}

}  // namespace quv::neon
