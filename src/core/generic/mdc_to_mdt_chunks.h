// The MDC to MDT chunk kernels, written once for every SIMD level: text
// outside comments a group of GROUP bytes at a time, each group planned a
// turn before it is written; a group that holds a ';' is translated up to
// it, then the comment line goes by take_comment_line.
//
// No include guard: a level's kernels.cpp includes it once, inside its
// target region, after its primitives and the level's way of planning and
// writing a group (generic/mdc_quad_groups.h, or the level's own), with
// QUV_LEVEL naming their namespace. They provide GROUP, GROUP_OUT,
// Constants, load_constants, Carry, carry_of, digit_of, GroupPlan,
// plan_group, emit_group, keep_first, the exact writes emit_group_exactly,
// emit_part_exactly and put_first_exactly, and Vec, load, store, equal,
// lane_bits and first_lane.
#include <cstddef>
#include <cstdint>

#include "core/mdc_format.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv::QUV_LEVEL {

// Every store of a group, or of a part of one, lies within GROUP_OUT of
// where it begins.
static_assert(static_cast<std::size_t>(GROUP_OUT) <= PLAIN_STORE_REACH);

inline unsigned char* expand_group(const Constants& c, Vec raw, Carry& carry, unsigned char* o)
{
    return emit_group(c, plan_group(c, raw, carry), o);
}

// The first `taken` lanes of a group.
inline unsigned char* expand_part(const Constants& c, Vec raw, unsigned taken, Carry& carry, unsigned char* o)
{
    return expand_group(c, keep_first(c, raw, taken), carry, o) - (GROUP - taken);
}

inline std::uint64_t semicolons_in(Vec raw) { return lane_bits(equal(raw, ';')); }

// Takes a comment line from its ';'. One whose second byte is neither '#'
// nor Ctrl-Z comes out as it is, ';' included; any other goes by
// mdc_take_comment_line. Returns false, with the machine where it stopped,
// when the line goes past the block or would not fit; the driver loop then
// carries on.
template <bool Exact>
inline bool take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end)
{
    if (end - p >= 2 && p[1] != '#' && p[1] != CTRL_Z) {
        // A vector at a time: with memchr and memcpy called here instead,
        // the loop lost its constants' registers (8 % at AVX-512).
        const unsigned char* const line = p;
        while (end - p >= GROUP && o_end - o >= GROUP) {
            const Vec bytes = load(p);
            const std::uint64_t lf = lane_bits(equal(bytes, '\n'));
            if (lf != 0) {
                // Through the line feed and no further.
                const unsigned n = first_lane(lf) + 1;
                if constexpr (Exact)
                    put_first_exactly(o, p, bytes, n);
                else
                    store(o, bytes);
                p += n;
                o += n;
                return true;
            }
            store(o, bytes);
            p += GROUP;
            o += GROUP;
        }
        if (p != line) {
            m.col = COL_PAST_THIRD;  // inside the line: the driver loop takes the rest
            return false;
        }
    }
    return mdc_take_comment_line(m, p, end, o, o_end);
}

bool mdc_via_scratch(MdcMachine& m, Reader& in, Writer& out);

// Translates text outside comments a group at a time while the block holds
// a group and the writer has room for two groups' output; comment lines on
// the way go by take_comment_line. With less room than that, one chunk by
// mdc_via_scratch. Returns false when it could not take a group. For an
// exact writer the last group, the part before a ';' and the end of a
// comment line go exactly (a group's over-store is covered by the next
// group's bytes, each at least GROUP).
template <bool Exact>
bool mdc_chunks_of(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    if (o_end - o < 2 * GROUP_OUT)
        return mdc_via_scratch(m, in, out);
    if (end - p < GROUP)
        return false;
    const Constants c = load_constants();
    Carry carry = carry_of(m.octave_digit);
    bool moved = false;

    // A group is planned a turn before it is written, so that its octave
    // scan overlaps the stores of the one before.
    GroupPlan pending{};
    bool have_pending = false;
    // The last places where a group can be read, and where two groups'
    // output still fits: compared with as they are, no subtraction a turn.
    const unsigned char* const p_last = end - GROUP;
    const unsigned char* const o_last = o_end - 2 * GROUP_OUT;
    while (p <= p_last && o <= o_last) {
        const Vec raw = load(p);
        const std::uint64_t semicolons = semicolons_in(raw);
        moved = true;
        if (__builtin_expect(semicolons == 0, 1)) {
            const GroupPlan plan = plan_group(c, raw, carry);
            if (have_pending)
                o = emit_group(c, pending, o);
            pending = plan;
            have_pending = true;
            p += GROUP;
            continue;
        }
        // The part is planned before the group pending is written, so that
        // its octave scan overlaps those stores.
        const unsigned taken = first_lane(semicolons);
        const GroupPlan part = plan_group(c, keep_first(c, raw, taken), carry);
        if (have_pending) {
            o = Exact ? emit_group_exactly(c, pending, o) : emit_group(c, pending, o);
            have_pending = false;
        }
        o = Exact ? emit_part_exactly(c, part, taken, o) : emit_group(c, part, o) - (GROUP - taken);
        p += taken;
        m.octave_digit = digit_of(carry);
        // Copies, so that p and o can stay in registers in the loop.
        const unsigned char* line_p = p;
        unsigned char* line_o = o;
        const bool whole = take_comment_line<Exact>(m, line_p, end, line_o, o_end);
        p = line_p;
        o = line_o;
        carry = carry_of(m.octave_digit);
        if (!whole)
            break;
    }
    if (have_pending)
        o = Exact ? emit_group_exactly(c, pending, o) : emit_group(c, pending, o);

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave_digit = digit_of(carry);
    return moved;
}

bool mdc_chunks(MdcMachine& m, Reader& in, Writer& out)
{
    return out.exact ? mdc_chunks_of<true>(m, in, out) : mdc_chunks_of<false>(m, in, out);
}

// One chunk of up to MDC_CHUNK bytes when the writer's block has less room
// than a chunk may need: written to a scratch buffer, then put so the block
// fills and goes out at the same byte as ever. Stops before a ';'. Returns
// false when it could not take a byte.
bool mdc_via_scratch(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* const p = in.block.data() + in.pos;
    const Constants c = load_constants();
    Carry carry = carry_of(m.octave_digit);
    unsigned char scratch[MDC_CHUNK_OUT];
    unsigned char* o = scratch;
    std::size_t taken = 0;
    while (taken < MDC_CHUNK) {
        const Vec raw = load(p + taken);
        const std::uint64_t semicolons = semicolons_in(raw);
        if (semicolons != 0) {
            const unsigned part = first_lane(semicolons);
            o = expand_part(c, raw, part, carry, o);
            taken += part;
            break;
        }
        o = expand_group(c, raw, carry, o);
        taken += GROUP;
    }
    if (taken == 0)
        return false;
    put_bytes(out, scratch, static_cast<std::size_t>(o - scratch));
    m.octave_digit = digit_of(carry);
    in.pos += taken;
    return true;
}

}  // namespace quv::QUV_LEVEL
