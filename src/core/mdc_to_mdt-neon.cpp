// The MDC to MDT chunk kernels for NEON (every aarch64 CPU): text outside
// comments 16 bytes at a time, as the SSE4 kernel does it. Byte classes and
// note names come from table lookups (tbl); each note's octave change from
// a max-scan of the notes' octave codes; each byte's output from four
// slots, packed a quad at a time by one tbl whose control comes from a
// table indexed by the quad's shape.
#include <arm_neon.h>

#include <cstdint>

#include "core/mdc_quad_tables.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

namespace {

constexpr long GROUP = 16;             // input bytes per step
constexpr long GROUP_OUT = 4 * GROUP;  // the most a step writes, slack included

struct GroupTables {
    // Lane j's tag in the octave scan: (j + 1) << 4, so that under an
    // unsigned max the latest note wins over earlier ones and over the code
    // carried in (tag 0). Lane 15's tag is shifted out and never used.
    unsigned char position[16];
    unsigned char lane_index[16];
    // Byte j of a quad's slot count minus one goes to bits 2j and 2j + 1.
    unsigned char shape_shift[16];
    constexpr GroupTables() : position(), lane_index(), shape_shift()
    {
        for (int j = 0; j < 16; ++j) {
            position[j] = static_cast<unsigned char>(j < 15 ? (j + 1) << 4 : 0);
            lane_index[j] = static_cast<unsigned char>(j);
            shape_shift[j] = static_cast<unsigned char>(2 * (j % 4));
        }
    }
};
constexpr GroupTables group_tables;

struct Constants {
    uint8x16_t letters, sharps, position, lane_index, shape_shift;
};

Constants load_constants()
{
    const MdcNibbleTables& n = mdc_nibble_tables;
    const GroupTables& g = group_tables;
    return {vld1q_u8(n.letter), vld1q_u8(n.sharp), vld1q_u8(g.position), vld1q_u8(g.lane_index),
            vld1q_u8(g.shape_shift)};
}

// 4 bits per byte of a byte mask (0 or 0xFF per lane), lane j at bits 4j.
inline std::uint64_t nibble_mask(uint8x16_t mask)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

// What 16 bytes of text outside comments write: three of each byte's four
// slots (the fourth is '+') and the shapes of its quads, a byte each.
struct GroupPlan {
    uint8x16_t first, second, letter;
    std::uint32_t shapes;
};

// carry holds, in every lane, the octave code of the digit last written (0
// for none) and is updated.
inline GroupPlan plan_group(const Constants& c, uint8x16_t raw, uint8x16_t& carry)
{
    // Bit 7 and the low nibble, bit 7 flipped: a high byte indexes the
    // 16-entry tables by its low nibble, text falls outside them and reads 0.
    const uint8x16_t index = veorq_u8(vandq_u8(raw, vdupq_n_u8(0x8F)), vdupq_n_u8(0x80));
    const uint8x16_t letter = vqtbl1q_u8(c.letters, index);  // 0 for text
    const uint8x16_t note = vtstq_u8(letter, letter);
    const uint8x16_t high = vshrq_n_u8(raw, 4);
    const uint8x16_t code = vandq_u8(high, note);

    // Per lane, the tagged code of the latest note before it in the group,
    // then the carried code where there is none.
    const uint8x16_t zero = vdupq_n_u8(0);
    const uint8x16_t tagged = vandq_u8(note, vorrq_u8(high, c.position));
    uint8x16_t before = vmaxq_u8(vextq_u8(zero, tagged, 15), vextq_u8(zero, tagged, 14));
    before = vmaxq_u8(before, vextq_u8(zero, before, 14));
    before = vmaxq_u8(before, vextq_u8(zero, before, 12));
    before = vmaxq_u8(before, vextq_u8(zero, before, 8));
    const uint8x16_t previous = vandq_u8(vmaxq_u8(before, carry), vdupq_n_u8(0x0F));
    const uint8x16_t change = vbicq_u8(note, vceqq_u8(previous, code));
    carry = vdupq_laneq_u8(vbslq_u8(note, code, previous), 15);

    // Slots: 'O', digit, letter, '+' after a change; letter, '+' for a
    // note; the byte itself for text.
    const uint8x16_t plus = vdupq_n_u8('+');
    const uint8x16_t first = vbslq_u8(note, vbslq_u8(change, vdupq_n_u8('O'), letter), raw);
    const uint8x16_t second = vbslq_u8(change, vaddq_u8(code, vdupq_n_u8('1' - 8)), plus);
    // Per byte its slot count minus one (1 for a '+', 2 for an octave
    // change), moved to its place in the quad's shape and summed per quad.
    const uint8x16_t extra = vorrq_u8(vshrq_n_u8(vqtbl1q_u8(c.sharps, index), 7),
                                      vandq_u8(change, vdupq_n_u8(2)));
    const uint8x16_t placed = vshlq_u8(extra, vreinterpretq_s8_u8(c.shape_shift));
    const uint8x16_t pairs = vpaddq_u8(placed, placed);
    return {first, second, letter, vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pairs, pairs)), 0)};
}

// Writes a planned group at o and returns the new end; writes up to 64 bytes
// past o.
inline unsigned char* emit_group(const GroupPlan& plan, unsigned char* o)
{
    const uint8x16_t first = plan.first, second = plan.second, letter = plan.letter;
    const uint8x16_t plus = vdupq_n_u8('+');
    std::uint32_t shape = plan.shapes;
    const uint8x16_t s01_lo = vzip1q_u8(first, second);
    const uint8x16_t s01_hi = vzip2q_u8(first, second);
    const uint8x16_t s23_lo = vzip1q_u8(letter, plus);
    const uint8x16_t s23_hi = vzip2q_u8(letter, plus);
    const uint16x8_t w01_lo = vreinterpretq_u16_u8(s01_lo), w01_hi = vreinterpretq_u16_u8(s01_hi);
    const uint16x8_t w23_lo = vreinterpretq_u16_u8(s23_lo), w23_hi = vreinterpretq_u16_u8(s23_hi);
    const uint8x16_t quads[4] = {vreinterpretq_u8_u16(vzip1q_u16(w01_lo, w23_lo)),
                                 vreinterpretq_u8_u16(vzip2q_u16(w01_lo, w23_lo)),
                                 vreinterpretq_u8_u16(vzip1q_u16(w01_hi, w23_hi)),
                                 vreinterpretq_u8_u16(vzip2q_u16(w01_hi, w23_hi))};
    for (const uint8x16_t& quad : quads) {
        const unsigned shape_index = shape & 0xFF;
        shape >>= 8;
        vst1q_u8(o, vqtbl1q_u8(quad, vld1q_u8(mdc_quad_tables.pack[shape_index])));
        o += mdc_quad_tables.length[shape_index];
    }
    return o;
}

inline unsigned char* expand_group(const Constants& c, uint8x16_t raw, uint8x16_t& carry,
                                   unsigned char* o)
{
    return emit_group(plan_group(c, raw, carry), o);
}

// The first taken lanes of a group, the rest made plain text of one byte
// each and taken off the end again.
inline unsigned char* expand_part(const Constants& c, uint8x16_t raw, unsigned taken,
                                  uint8x16_t& carry, unsigned char* o)
{
    const uint8x16_t valid = vcgtq_u8(vdupq_n_u8(static_cast<std::uint8_t>(taken)), c.lane_index);
    return expand_group(c, vandq_u8(raw, valid), carry, o) - (GROUP - taken);
}

inline std::uint64_t semicolons_in(uint8x16_t raw)
{
    return nibble_mask(vceqq_u8(raw, vdupq_n_u8(';')));
}

inline unsigned lane_of(std::uint64_t nibbles)
{
    return static_cast<unsigned>(__builtin_ctzll(nibbles)) / 4;
}

inline uint8x16_t carry_of(const MdcMachine& m)
{
    return vdupq_n_u8(octave_code_of_digit(m.octave_digit));
}

inline unsigned char digit_of(uint8x16_t carry) { return digit_of_octave_code(vgetq_lane_u8(carry, 0)); }

// Takes a comment line from its ';'. One whose second byte is neither '#'
// nor Ctrl-Z comes out as it is, ';' included: copied 16 bytes at a time up
// to its LF. Any other goes by mdc_take_comment_line. Returns false, with
// the machine where it stopped, when the line goes past the block or would
// not fit; the driver loop then carries on.
bool take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end,
                       unsigned char*& o, const unsigned char* o_end)
{
    if (end - p >= 2 && p[1] != '#' && p[1] != MDC_CTRL_Z) {
        const unsigned char* const line = p;
        while (end - p >= GROUP && o_end - o >= GROUP) {
            const uint8x16_t bytes = vld1q_u8(p);
            vst1q_u8(o, bytes);
            const std::uint64_t lf = nibble_mask(vceqq_u8(bytes, vdupq_n_u8('\n')));
            if (lf != 0) {
                const unsigned n = lane_of(lf) + 1;
                p += n;
                o += n;
                return true;
            }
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

// Translates text outside comments 16 bytes at a time while the block holds
// 16 bytes and the writer has room for two groups' output (128 bytes);
// comment lines on the way go by take_comment_line. Returns false when it
// could not take a group.
bool chunks_neon(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const Constants c = load_constants();
    uint8x16_t carry = carry_of(m);
    bool moved = false;

    // A group is planned a turn before it is written, so that its octave
    // scan overlaps the stores of the one before.
    GroupPlan pending{};
    bool have_pending = false;
    while (end - p >= GROUP && o_end - o >= 2 * GROUP_OUT) {
        const uint8x16_t raw = vld1q_u8(p);
        const std::uint64_t semicolons = semicolons_in(raw);
        moved = true;
        if (__builtin_expect(semicolons == 0, 1)) {
            const GroupPlan plan = plan_group(c, raw, carry);
            if (have_pending)
                o = emit_group(pending, o);
            pending = plan;
            have_pending = true;
            p += GROUP;
            continue;
        }
        if (have_pending) {
            o = emit_group(pending, o);
            have_pending = false;
        }
        const unsigned taken = lane_of(semicolons);
        o = expand_part(c, raw, taken, carry, o);
        p += taken;
        m.octave_digit = digit_of(carry);
        // Copies, so that p and o can stay in registers in the loop.
        const unsigned char* line_p = p;
        unsigned char* line_o = o;
        const bool whole = take_comment_line(m, line_p, end, line_o, o_end);
        p = line_p;
        o = line_o;
        carry = carry_of(m);
        if (!whole)
            break;
    }
    if (have_pending)
        o = emit_group(pending, o);

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave_digit = digit_of(carry);
    return moved;
}

// One chunk of up to MDC_CHUNK bytes when the writer's block has less room
// than a chunk may need: written to a scratch buffer, then put so the block
// fills and goes out at the same byte as ever. Stops before a ';'. Returns
// false when it could not take a byte.
bool via_scratch_neon(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* const p = in.block.data() + in.pos;
    const Constants c = load_constants();
    uint8x16_t carry = carry_of(m);
    unsigned char scratch[MDC_CHUNK_OUT];
    unsigned char* o = scratch;
    std::size_t taken = 0;
    while (taken < MDC_CHUNK) {
        const uint8x16_t raw = vld1q_u8(p + taken);
        const std::uint64_t semicolons = semicolons_in(raw);
        if (semicolons != 0) {
            const unsigned part = lane_of(semicolons);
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

}  // namespace

bool mdc_chunks_neon(MdcMachine& m, Reader& in, Writer& out) { return chunks_neon(m, in, out); }

bool mdc_chunk_via_scratch_neon(MdcMachine& m, Reader& in, Writer& out)
{
    return via_scratch_neon(m, in, out);
}

}  // namespace quv
