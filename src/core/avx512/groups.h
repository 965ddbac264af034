// How the AVX-512 level plans and writes a group of MDC to MDT text: 64
// input bytes in byte lanes, note, digit and letter planes by vpermb on the
// byte's low six bits; the octave change found by packing the notes' digits
// together (vpcompressb), comparing each with the one before (vpermt2b)
// and spreading the result back (vpexpandb); four slots a byte ('O' or the
// byte, digit, letter, '+') interleaved by unpacks from planes put in order
// by one vpermb each, packed by four vpcompressb. The generic loop of
// generic/mdc_to_mdt_chunks.h runs it. Included once, inside the level's
// target region, after its primitives.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/mdc_to_mdt_machine.h"
#include "core/mdc_to_mdt_chunk_tables.h"

namespace quv::avx512 {

inline constexpr long GROUP = 64;
inline constexpr long GROUP_OUT = 4 * GROUP;

struct Constants {
    Vec note_slots, letters, digits, one_back, order, slot_bit, plus;
    Vec slot_source[4];
};

inline Constants load_constants()
{
    const MdcSlotTables& t = mdc_slot_tables;
    return {load(t.note_slots), load(t.letter), load(t.digit), load(t.one_back), load(t.interleave_order),
        load(t.slot_bit), splat('+'),
        {load(t.slot_source[0]), load(t.slot_source[1]), load(t.slot_source[2]), load(t.slot_source[3])}};
}

// The octave digit last written ('0' for none), in every lane.
using Carry = Vec;
inline Carry carry_of(unsigned char digit) { return splat(digit); }
inline unsigned char digit_of(Carry carry) { return first_byte(carry); }

// What a group writes: which lanes are notes, their octave digits, and per
// lane the slots used (bit s for slot s).
struct GroupPlan {
    Vec raw;
    Vec digit;
    Vec used;
    Mask note;
};

inline GroupPlan plan_group(const Constants& c, Vec raw, Carry& carry)
{
    const Vec slots_if_note = _mm512_permutexvar_epi8(raw, c.note_slots);
    const Mask note = _mm512_mask_test_epi8_mask(_mm512_movepi8_mask(raw), slots_if_note, slots_if_note);
    const Vec digit = _mm512_permutexvar_epi8(_mm512_srli_epi16(raw, 4), c.digits);

    // A note changes the octave when its digit differs from the previous
    // note's: line the notes' digits up, compare each with the one before,
    // and spread the result back onto the note lanes.
    const Vec note_digits = _mm512_maskz_compress_epi8(note, digit);
    const Vec previous = _mm512_permutex2var_epi8(note_digits, c.one_back, carry);
    const Vec differs = _mm512_maskz_expand_epi8(note, _mm512_xor_si512(note_digits, previous));
    const Mask change = _mm512_test_epi8_mask(differs, differs);
    // The last note's digit; with no note, index 0xFF reads the carry's own.
    const auto last = static_cast<char>(_mm_popcnt_u64(note) - 1);
    carry = _mm512_permutex2var_epi8(note_digits, _mm512_set1_epi8(last), carry);

    Vec used = select(note, slots_if_note, splat(1));
    used = _mm512_mask_add_epi8(used, change, used, splat(3));
    return {raw, digit, used, note};
}

// Writes a planned group at o, in up to GROUP_OUT bytes, less its last cut
// bytes; returns the new end. Plain, each slot vector is stored whole, the
// next one over what passed its bytes. Exact, each store is masked to end
// at the group's end, and nothing past that is stored (masks cut to each
// vector's own bytes measured slower).
template <bool Exact>
inline unsigned char* put_group(const Constants& c, const GroupPlan& plan, unsigned char* o, unsigned cut = 0)
{
    // The four slot planes, interleaved into four vectors of 16 lanes by
    // four slots.
    const Vec first = select(plan.note, splat('O'), plan.raw);
    const Vec p0 = _mm512_permutexvar_epi8(c.order, first);
    const Vec p1 = _mm512_permutexvar_epi8(c.order, plan.digit);
    const Vec p2 = _mm512_permutexvar_epi8(_mm512_permutexvar_epi8(c.order, plan.raw), c.letters);
    const Vec lo01 = _mm512_unpacklo_epi8(p0, p1), hi01 = _mm512_unpackhi_epi8(p0, p1);
    const Vec lo23 = _mm512_unpacklo_epi8(p2, c.plus), hi23 = _mm512_unpackhi_epi8(p2, c.plus);
    const Vec slots[4] = {_mm512_unpacklo_epi16(lo01, lo23), _mm512_unpackhi_epi16(lo01, lo23),
        _mm512_unpacklo_epi16(hi01, hi23), _mm512_unpackhi_epi16(hi01, hi23)};
    if constexpr (!Exact) {
        for (int q = 0; q < 4; ++q) {
            const Vec used_q = _mm512_permutexvar_epi8(c.slot_source[q], plan.used);
            const Mask keep = _mm512_test_epi8_mask(used_q, c.slot_bit);
            o = put_kept(o, slots[q], keep);
        }
        return o - cut;
    }
    Mask keep[4];
    for (int q = 0; q < 4; ++q)
        keep[q] = _mm512_test_epi8_mask(_mm512_permutexvar_epi8(c.slot_source[q], plan.used), c.slot_bit);
    unsigned char* const end =
        o + _mm_popcnt_u64(keep[0]) + _mm_popcnt_u64(keep[1]) + _mm_popcnt_u64(keep[2]) + _mm_popcnt_u64(keep[3]) - cut;
    for (int q = 0; q < 4; ++q) {
        // Between 0 and 64: the cut may end the group before this vector,
        // and bzhi reads only the low byte of its count.
        const std::ptrdiff_t left = end - o;
        const auto bytes = static_cast<unsigned>(left < 0 ? 0 : left > 64 ? 64 : left);
        _mm512_mask_storeu_epi8(o, _bzhi_u64(~std::uint64_t{0}, bytes), _mm512_maskz_compress_epi8(keep[q], slots[q]));
        o += _mm_popcnt_u64(keep[q]);
    }
    return end;
}

inline unsigned char* emit_group(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    return put_group<false>(c, plan, o);
}

inline unsigned char* emit_group_exactly(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    return put_group<true>(c, plan, o);
}

// The group with its lanes from count on made bytes 0, plain text of one
// slot each, which the caller takes off the end again.
inline Vec keep_first(const Constants& /*c*/, Vec raw, unsigned count)
{
    return only(_bzhi_u64(~std::uint64_t{0}, count), raw);
}

// A planned group's first `taken` lanes (the rest made bytes 0 by
// keep_first), exactly: the bytes of the lanes past them are cut before
// they are stored.
inline unsigned char* emit_part_exactly(const Constants& c, const GroupPlan& plan, unsigned taken, unsigned char* o)
{
    return put_group<true>(c, plan, o, GROUP - taken);
}

// The first n bytes at p (loaded as bytes), put at o exactly.
inline void put_first_exactly(unsigned char* o, const unsigned char* /*p*/, Vec bytes, unsigned n)
{
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~std::uint64_t{0}, n), bytes);
}

}  // namespace quv::avx512
