// The part of an MDT to MDC chunk that needs no vector instructions, shared
// by every level's chunk kernel: given which of a chunk's 64 bytes belong to
// each byte class, which bytes the chunk keeps, which become note bytes,
// where it must stop, and how the state goes on after it. Plain 64-bit
// arithmetic, compiled for the baseline CPU, so the copy the linker keeps
// runs everywhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/comment_line.h"
#include "core/mdc_format.h"

namespace quv {

// Bit i stands for byte i of the chunk.
struct MdtLaneMasks {
    std::uint64_t octave = 0;  // 'O' or 'o'
    std::uint64_t stop = 0;    // ';', and Ctrl-Z when not packing
    // A note letter ('A' to 'G' in either case) followed by '#', '+' or '-'.
    std::uint64_t sharp_or_flat = 0;
    // Only needed when packing:
    std::uint64_t letter = 0;  // a note letter, or 'R' in either case
    std::uint64_t digit = 0;
    std::uint64_t numeric = 0;  // '*', '+', 'L', 'T' in either case
};

struct MdtChunkPlan {
    std::uint64_t keep;        // bytes that give an output byte
    std::uint64_t octave_set;  // octave digits among the bytes taken
    unsigned taken;            // bytes before a comment's ';' or a Ctrl-Z; 64 when none
    bool needs_step;           // an 'O' that is an octave digit
    bool number_out;           // the last byte taken is in a number (packed)
};

// The chunk starts in NORMAL, or NUMBER when number_in, and not at a ';'.
// Bytes from `taken` on are a comment's (take_comment_line), or start at a
// Ctrl-Z, which only drops itself.
template <bool Packed>
inline MdtChunkPlan plan_mdt_chunk(const MdtLaneMasks& k, bool number_in)
{
    MdtChunkPlan plan{};
    const std::uint64_t octave_digit = k.octave << 1;  // whatever follows an 'O'
    const std::uint64_t stop = k.stop & ~octave_digit;
    plan.taken = stop ? static_cast<unsigned>(std::countr_zero(stop)) : 64;
    const std::uint64_t valid = plan.taken == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << plan.taken) - 1;
    // After "OO" the second 'O' is a digit, and what follows it is no digit;
    // the step sorts that out.
    plan.needs_step = (k.octave & octave_digit & valid) != 0;

    const std::uint64_t taken_accidental = (k.sharp_or_flat & ~octave_digit & valid) << 1;
    plan.octave_set = octave_digit & valid;
    if (!Packed) {
        const std::uint64_t dropped = k.octave | octave_digit | taken_accidental;
        plan.keep = valid & ~dropped;
        plan.number_out = false;
    } else {
        const std::uint64_t note_or_rest = k.letter & ~octave_digit;
        const std::uint64_t numeric = k.numeric & ~octave_digit & ~taken_accidental;
        // Digits count only in an unbroken run after '*', '+', 'L', 'T'.
        const std::uint64_t starts = ((numeric << 1) | (number_in ? 1 : 0)) & k.digit;
        const std::uint64_t number_digits = ((k.digit + starts) ^ k.digit) & k.digit;
        plan.keep = (note_or_rest | numeric | number_digits) & valid;
        plan.number_out = plan.taken != 0 && (((numeric | number_digits) >> (plan.taken - 1)) & 1) != 0;
    }
    return plan;
}

// How far a chunk moves the input, and the state after it: up to the
// comment when there is one, past a Ctrl-Z; otherwise 64 bytes, or 65 when
// the last byte takes the look-ahead `after` as its octave digit or
// accidental.
inline unsigned advance_mdt_chunk(const MdtLaneMasks& k, const MdtChunkPlan& plan, const unsigned char* chunk,
    int& octave, bool& number)
{
    if (plan.octave_set != 0)
        octave = (chunk[63 - std::countl_zero(plan.octave_set)] - '1') & 7;
    number = plan.number_out;
    if (plan.taken < 64)
        return plan.taken + (chunk[plan.taken] == CTRL_Z ? 1 : 0);
    const unsigned char after = chunk[64];
    if ((k.octave >> 63) & 1) {
        octave = (after - '1') & 7;
        number = false;
        return 65;
    }
    if (((k.sharp_or_flat & ~(k.octave << 1)) >> 63) & 1) {
        number = false;
        return 65;
    }
    return 64;
}

// Takes the comment line whose ';' is at p, through its line feed, when the
// line feed is in the block before end and the writer has room for the
// line: copied, or skipped where packing drops it. Leaves p after the line
// feed and the state NORMAL. Returns false, having moved nothing, otherwise.
inline bool take_comment_line(const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end, bool packed)
{
    return take_whole_line(p, end, o, o_end, !packed || kept_when_packed(p[1]));
}

}  // namespace quv
