// The MDT to MDC chunk kernel for aarch64 NEON: a 64-byte chunk of note
// lines at a time as four 16-byte vectors. Byte classes become 64-bit masks
// (bit weights and three pairwise adds, NEON having no movemask) and are
// combined by plan_mdt_chunk; the kept bytes are packed 8 at a time by tbl
// with a table of byte indexes.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "core/mdt_to_mdc_chunk.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

namespace {

uint8x16_t splat(unsigned char c) { return vdupq_n_u8(c); }

uint8x16_t equal(uint8x16_t v, unsigned char c) { return vceqq_u8(v, splat(c)); }

// Lanes of v at most limit (unsigned), as a lane mask.
uint8x16_t at_most(uint8x16_t v, unsigned char limit) { return vcleq_u8(v, splat(limit)); }

struct Chunk {
    uint8x16_t v[4];
};

// Bit i of the result is lane i of the four lane masks, lanes 0-15 first.
std::uint64_t bits(const Chunk& lanes)
{
    static constexpr unsigned char weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t w = vld1q_u8(weights);
    const uint8x16_t a = vpaddq_u8(vandq_u8(lanes.v[0], w), vandq_u8(lanes.v[1], w));
    const uint8x16_t b = vpaddq_u8(vandq_u8(lanes.v[2], w), vandq_u8(lanes.v[3], w));
    const uint8x16_t ab = vpaddq_u8(a, b);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(ab, ab)), 0);
}

template <class Lanes>
std::uint64_t bits_of(const Chunk& c, Lanes lanes)
{
    return bits(Chunk{{lanes(c.v[0]), lanes(c.v[1]), lanes(c.v[2]), lanes(c.v[3])}});
}

// The octave field in force at each lane: each octave digit's lane carries
// 0x80 | lane << 3 | field, a running unsigned maximum takes the latest one
// forward, and lanes before the first digit take the field carried in,
// which then moves on as the last lane's field.
uint8x16_t octave_fields(uint8x16_t b, uint8x16_t is_digit, uint8x16_t& carry)
{
    static constexpr unsigned char tags[16] = {0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8,
                                               0xC0, 0xC8, 0xD0, 0xD8, 0xE0, 0xE8, 0xF0, 0xF8};
    const uint8x16_t zero = vdupq_n_u8(0);
    const uint8x16_t field = vandq_u8(vsubq_u8(b, splat('1')), splat(7));
    uint8x16_t latest = vandq_u8(is_digit, vorrq_u8(field, vld1q_u8(tags)));
    latest = vmaxq_u8(latest, vextq_u8(zero, latest, 15));
    latest = vmaxq_u8(latest, vextq_u8(zero, latest, 14));
    latest = vmaxq_u8(latest, vextq_u8(zero, latest, 12));
    latest = vmaxq_u8(latest, vextq_u8(zero, latest, 8));
    const uint8x16_t fields = vbslq_u8(vceqq_u8(latest, zero), carry, vandq_u8(latest, splat(7)));
    carry = vdupq_laneq_u8(fields, 15);
    return fields;
}

// Each byte, or its note byte where it is a note letter followed by
// sharp_next or flat_next (lane masks).
uint8x16_t values(uint8x16_t b, uint8x16_t lower, uint8x16_t sharp_next, uint8x16_t flat_next, uint8x16_t fields)
{
    const uint8x16_t index = vsubq_u8(lower, splat('a'));
    uint8x16_t notes = vqtbl1q_u8(vld1q_u8(note_low_bytes.natural_sharp),
                                  vorrq_u8(index, vandq_u8(sharp_next, splat(8))));
    notes = vbslq_u8(flat_next, vqtbl1q_u8(vld1q_u8(note_low_bytes.flat), index), notes);
    notes = vaddq_u8(notes, vshlq_n_u8(fields, 4));
    // The sum stays below 0x100; setting bit 7 leaves the octave modulo 8.
    notes = vorrq_u8(notes, splat(0x80));
    return vbslq_u8(at_most(index, 6), notes, b);
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
unsigned char* put_kept(unsigned char* o, uint8x16_t v, unsigned keep)
{
    const unsigned low = keep & 0xFF;
    const unsigned high = keep >> 8;
    vst1_u8(o, vtbl1_u8(vget_low_u8(v), vcreate_u8(compress_indexes.of[low])));
    o += std::popcount(low);
    vst1_u8(o, vtbl1_u8(vget_high_u8(v), vcreate_u8(compress_indexes.of[high])));
    return o + std::popcount(high);
}

// Translates whole chunks while the state is NORMAL (or NUMBER when
// packing), the block holds the chunk and its look-ahead byte, and the
// writer has room for 64 bytes; comment lines that end in the block go
// whole between chunks. Stops before a chunk that needs the per-byte step;
// returns false when it could not take one chunk.
template <bool Packed>
bool chunks_neon(MdtMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    int octave = m.octave;
    bool number = m.state == NUMBER;
    bool moved = false;

    while (end - p > static_cast<long>(MDT_CHUNK) && o_end - o >= static_cast<long>(MDT_CHUNK)) {
        if (*p == ';') {
            if (!take_comment_line(p, end, o, o_end, Packed))
                break;
            number = false;
            moved = true;
            continue;
        }
        Chunk b;
        Chunk lower;
        Chunk sharp_next;
        Chunk flat_next;
        for (std::size_t v = 0; v < 4; ++v) {
            b.v[v] = vld1q_u8(p + 16 * v);
            lower.v[v] = vorrq_u8(b.v[v], splat(0x20));
            const uint8x16_t next = vld1q_u8(p + 1 + 16 * v);
            sharp_next.v[v] = vorrq_u8(equal(next, '#'), equal(next, '+'));
            flat_next.v[v] = equal(next, '-');
        }
        MdtLaneMasks k;
        k.octave = bits_of(lower, [](uint8x16_t l) { return equal(l, 'o'); });
        k.semicolon = bits_of(b, [](uint8x16_t c) { return equal(c, ';'); });
        k.letter = bits_of(lower, [](uint8x16_t l) { return at_most(vsubq_u8(l, splat('a')), 6); });
        // An accidental is known by the lane before it, which is what a note
        // letter needs; the next loads serve the note bytes too.
        k.accidental = bits(Chunk{{vorrq_u8(sharp_next.v[0], flat_next.v[0]), vorrq_u8(sharp_next.v[1], flat_next.v[1]),
                                   vorrq_u8(sharp_next.v[2], flat_next.v[2]), vorrq_u8(sharp_next.v[3], flat_next.v[3])}})
                       << 1;
        if (!Packed) {
            k.ctrl_z = bits_of(b, [](uint8x16_t c) { return equal(c, MDT_CTRL_Z); });
        } else {
            k.digit = bits_of(b, [](uint8x16_t c) { return at_most(vsubq_u8(c, splat('0')), 9); });
            k.rest = bits_of(lower, [](uint8x16_t l) { return equal(l, 'r'); });
            Chunk numeric;
            for (std::size_t v = 0; v < 4; ++v)
                numeric.v[v] = vorrq_u8(vorrq_u8(equal(b.v[v], '*'), equal(b.v[v], '+')),
                                        vorrq_u8(equal(lower.v[v], 'l'), equal(lower.v[v], 't')));
            k.numeric = bits(numeric);
        }
        const MdtChunkPlan plan = plan_mdt_chunk<Packed>(k, number);
        if (plan.needs_step)
            break;

        uint8x16_t carry = vdupq_n_u8(static_cast<unsigned char>(octave));
        uint8x16_t before = vdupq_n_u8(0);
        for (std::size_t v = 0; v < 4; ++v) {
            uint8x16_t fields = carry;
            if (plan.octave_set != 0) {
                // The byte after an 'O' is its digit; lane 0 never is one.
                const uint8x16_t is_digit = equal(vextq_u8(before, lower.v[v], 15), 'o');
                fields = octave_fields(b.v[v], is_digit, carry);
                before = lower.v[v];
            }
            o = put_kept(o, values(b.v[v], lower.v[v], sharp_next.v[v], flat_next.v[v], fields),
                         static_cast<unsigned>(plan.keep >> (16 * v)) & 0xFFFF);
        }
        moved = true;
        p += advance_mdt_chunk(k, plan, p, octave, number);
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave = octave;
    m.state = number ? NUMBER : NORMAL;
    return moved;
}

}  // namespace

bool mdt_chunks_neon(MdtMachine& m, Reader& in, Writer& out)
{
    return m.packed ? chunks_neon<true>(m, in, out) : chunks_neon<false>(m, in, out);
}

}  // namespace quv
