// How a level without a byte compress (SSE4, AVX2, NEON) plans and writes
// a group of MDC to MDT text, written once: note letter and '+' from
// 16-entry lookups indexed by the byte with bit 7 flipped, so text reads 0
// and the note mask falls out of the letter; the octave change by a
// max-scan of the notes' tagged octave codes; four output slots a byte,
// interleaved into quads of four bytes, each quad packed by one byte shuffle
// whose control comes from a table indexed by the quad's shape.
//
// No include guard: included once per level, inside its target region,
// after its primitives (as for generic/mdc_to_mdt_chunks.h, which uses
// what this defines). Besides the vector operations the level provides
// nibble_index, previous_codes, quad_shapes, shape_byte, quad_of and
// pack_quad.
#include <cstddef>
#include <cstdint>

#include "core/exact_copy.h"
#include "core/mdc_to_mdt_machine.h"
#include "core/mdc_to_mdt_chunk_tables.h"

namespace quv::QUV_LEVEL {

inline constexpr long GROUP = LANES;          // input bytes per step
inline constexpr long GROUP_OUT = 4 * GROUP;  // the most a step writes, slack included

struct Constants {
    Vec low_nibble, flip, letters, sharps, position, lane_index, lane15;
    Vec o_char, plus, digit_bias;
};

inline Constants load_constants()
{
    const MdcNibbleTables& n = mdc_nibble_tables;
    return {held(splat(0x0F)), held(splat(0x80)), table16(n.letter), table16(n.sharp), table16(n.position),
        load(n.lane_index), held(splat(15)), held(splat('O')), held(splat('+')), held(splat('1' - 8))};
}

// The octave code of the digit last written (0 for none), in every lane.
using Carry = Vec;
inline Carry carry_of(unsigned char digit) { return splat(octave_code_of_digit(digit)); }
inline unsigned char digit_of(Carry carry) { return digit_of_octave_code(first_byte(carry) & 0xFFU); }

// What a group of text outside comments writes: three of each byte's four
// slots (the fourth is '+') and the shapes of its quads, a byte each.
struct GroupPlan {
    Vec first, second, letter;
    std::uint64_t shapes;
};

inline GroupPlan plan_group(const Constants& c, Vec raw, Carry& carry)
{
    const Vec index = nibble_index(c, raw);
    const Vec letter = lookup16(c.letters, index);  // 0 for text
    const Mask note = nonzero(letter);
    const Vec high = bit_and(shr4(raw), c.low_nibble);
    const Vec code = bit_and(high, note);

    // Per lane, the tagged code of the latest note before it in its 16
    // lanes; the level adds the code carried in where there is none.
    const Vec tagged = bit_and(note, bit_or(high, c.position));
    Vec before = max_u8(shift_up<1>(tagged), shift_up<2>(tagged));
    before = max_u8(before, shift_up<2>(before));
    before = max_u8(before, shift_up<4>(before));
    before = max_u8(before, shift_up<8>(before));
    const Vec previous = previous_codes(c, before, code, note, carry);
    const Mask change = and_not(note, same(previous, code));

    // Slots: 'O', digit, letter, '+' after a change; letter, '+' for a
    // note; the byte itself for text.
    const Vec first = select(note, select(change, c.o_char, letter), raw);
    const Vec second = select(change, add(code, c.digit_bias), c.plus);
    return {first, second, letter, quad_shapes(lookup16(c.sharps, index), change)};
}

// Writes a planned group at o and returns the new end; writes up to
// GROUP_OUT bytes past o. Inlined by force: clang 14 left it a call, the
// plan going through memory.
[[gnu::always_inline]] inline unsigned char* emit_group(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    const Vec s01_lo = zip8_low(plan.first, plan.second);
    const Vec s01_hi = zip8_high(plan.first, plan.second);
    const Vec s23_lo = zip8_low(plan.letter, c.plus);
    const Vec s23_hi = zip8_high(plan.letter, c.plus);
    const Vec quads[4] = {zip16_low(s01_lo, s23_lo), zip16_high(s01_lo, s23_lo), zip16_low(s01_hi, s23_hi),
        zip16_high(s01_hi, s23_hi)};
    for (int q = 0; q < GROUP / 4; ++q) {
        // Twice the shape, taken by one rotate and mask (the rotate leaves
        // the shapes in place): the control's row is then an address of
        // base + 8 x index, and the length's base + 4 x index on x86-64
        // (the halving folds into the scale), with no shift of their own.
        const int at = 8 * shape_byte(q);
        const std::uint64_t s = plan.shapes;
        const auto twice =
            static_cast<std::size_t>(at == 0 ? (s & 0xFF) << 1 : (s >> (at - 1) | s << (65 - at)) & 0x1FE);
        pack_quad(o, quad_of(quads, q), &mdc_quad_tables.pack[0][0] + 8 * twice);
        o += mdc_quad_tables.length[twice / 2];
    }
    return o;
}

// The group with its lanes from count on made bytes 0, plain text of one
// slot each, which the caller takes off the end again.
inline Vec keep_first(const Constants& c, Vec raw, unsigned count)
{
    return bit_and(raw, lanes_below(c.lane_index, count));
}

// Exact writes, for a writer's last bytes, whose over-store no later group
// covers: with no store of a part of a vector, through bytes of their own.
inline unsigned char* emit_group_exactly(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    return write_exactly<GROUP_OUT>(o, [&](unsigned char* bytes) { return emit_group(c, plan, bytes); });
}

// A planned group's first `taken` lanes (the rest made bytes 0 by
// keep_first), exactly.
inline unsigned char* emit_part_exactly(const Constants& c, const GroupPlan& plan, unsigned taken, unsigned char* o)
{
    return write_exactly<GROUP_OUT>(o,
        [&](unsigned char* bytes) { return emit_group(c, plan, bytes) - (GROUP - taken); });
}

// The first n bytes at p (loaded as bytes), put at o exactly.
inline void put_first_exactly(unsigned char* o, const unsigned char* p, Vec /*bytes*/, unsigned n)
{
    copy_exactly(o, p, n);
}

}  // namespace quv::QUV_LEVEL
