// The MDC to MDT chunk kernels for SSE4 (x86-64-v2): text outside comments
// 16 bytes at a time. Byte classes and note names come from nibble lookups
// by pshufb; each note's octave change from a max-scan of the notes' octave
// codes; each byte's output from four slots, packed a quad at a time by one
// pshufb whose control comes from a table indexed by the quad's shape.
#include <immintrin.h>

#include <cstdint>

#include "core/mdc_quad_tables.h"
#include "core/mdc_to_mdt_machine.h"

#define QUV_SSE4 __attribute__((target("ssse3,sse4.1,sse4.2,popcnt")))

namespace quv {

namespace {

constexpr long GROUP = 16;          // input bytes per step
constexpr long GROUP_OUT = 4 * GROUP;  // the most a step writes, slack included

struct GroupTables {
    // Lane j's tag in the octave scan: (j + 1) << 4, so that under an
    // unsigned max the latest note wins over earlier ones and over the code
    // carried in (tag 0). Lane 15's tag is shifted out and never used.
    unsigned char position[16];
    unsigned char lane_index[16];
    constexpr GroupTables() : position(), lane_index()
    {
        for (int j = 0; j < 16; ++j) {
            position[j] = static_cast<unsigned char>(j < 15 ? (j + 1) << 4 : 0);
            lane_index[j] = static_cast<unsigned char>(j);
        }
    }
};
constexpr GroupTables group_tables;

struct Constants {
    __m128i low_nibble, flip, letters, sharps, position, lane_index, lane15;
    __m128i o_char, plus, digit_bias;
};

inline QUV_SSE4 __m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline QUV_SSE4 Constants load_constants()
{
    const MdcNibbleTables& n = mdc_nibble_tables;
    const GroupTables& g = group_tables;
    return {_mm_set1_epi8(0x0F),     _mm_set1_epi8(static_cast<char>(0x80)),
            load16(n.letter),        load16(n.sharp),
            load16(g.position),      load16(g.lane_index),
            _mm_set1_epi8(15),       _mm_set1_epi8('O'),
            _mm_set1_epi8('+'),      _mm_set1_epi8('1' - 8)};
}

// What 16 bytes of text outside comments write: three of each byte's four
// slots (the fourth is '+') and the shapes of its quads, a byte each.
struct GroupPlan {
    __m128i first, second, letter;
    std::uint32_t shapes;
};

// carry holds, in every lane, the octave code of the digit last written (0
// for none) and is updated.
inline QUV_SSE4 GroupPlan plan_group(const Constants& c, __m128i raw, __m128i& carry)
{
    const __m128i flipped = _mm_xor_si128(raw, c.flip);
    const __m128i letter = _mm_shuffle_epi8(c.letters, flipped);  // 0 for text
    const __m128i note = _mm_cmpgt_epi8(letter, _mm_setzero_si128());
    const __m128i high = _mm_and_si128(_mm_srli_epi16(raw, 4), c.low_nibble);
    const __m128i code = _mm_and_si128(high, note);

    // Per lane, the tagged code of the latest note before it in the group,
    // then the carried code where there is none.
    const __m128i tagged = _mm_and_si128(note, _mm_or_si128(high, c.position));
    __m128i before = _mm_max_epu8(_mm_slli_si128(tagged, 1), _mm_slli_si128(tagged, 2));
    before = _mm_max_epu8(before, _mm_slli_si128(before, 2));
    before = _mm_max_epu8(before, _mm_slli_si128(before, 4));
    before = _mm_max_epu8(before, _mm_slli_si128(before, 8));
    const __m128i previous = _mm_and_si128(_mm_max_epu8(before, carry), c.low_nibble);
    const __m128i change = _mm_andnot_si128(_mm_cmpeq_epi8(previous, code), note);
    carry = _mm_shuffle_epi8(_mm_blendv_epi8(previous, code, note), c.lane15);

    // Slots: 'O', digit, letter, '+' after a change; letter, '+' for a
    // note; the byte itself for text.
    const __m128i first = _mm_blendv_epi8(raw, _mm_blendv_epi8(letter, c.o_char, change), note);
    const __m128i second = _mm_blendv_epi8(c.plus, _mm_add_epi8(code, c.digit_bias), change);
    // Sign bits, interleaved: a '+' and an octave change per byte, the
    // quads' shapes a byte each.
    const __m128i sharp = _mm_shuffle_epi8(c.sharps, flipped);
    const auto shapes =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(sharp, change))) |
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(sharp, change))) << 16;
    return {first, second, letter, shapes};
}

// Writes a planned group at o and returns the new end; writes up to 64 bytes
// past o.
inline QUV_SSE4 unsigned char* emit_group(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    const __m128i first = plan.first, second = plan.second, letter = plan.letter;
    std::uint32_t shape = plan.shapes;
    const __m128i s01_lo = _mm_unpacklo_epi8(first, second);
    const __m128i s01_hi = _mm_unpackhi_epi8(first, second);
    const __m128i s23_lo = _mm_unpacklo_epi8(letter, c.plus);
    const __m128i s23_hi = _mm_unpackhi_epi8(letter, c.plus);
    const __m128i quads[4] = {_mm_unpacklo_epi16(s01_lo, s23_lo), _mm_unpackhi_epi16(s01_lo, s23_lo),
                              _mm_unpacklo_epi16(s01_hi, s23_hi), _mm_unpackhi_epi16(s01_hi, s23_hi)};
    for (const __m128i& quad : quads) {
        const unsigned index = shape & 0xFF;
        shape >>= 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(quad, load16(mdc_quad_tables.pack[index])));
        o += mdc_quad_tables.length[index];
    }
    return o;
}

inline QUV_SSE4 unsigned char* expand_group(const Constants& c, __m128i raw, __m128i& carry,
                                            unsigned char* o)
{
    return emit_group(c, plan_group(c, raw, carry), o);
}

// The first taken lanes of a group, the rest made plain text of one byte
// each and taken off the end again.
inline QUV_SSE4 unsigned char* expand_part(const Constants& c, __m128i raw, unsigned taken,
                                           __m128i& carry, unsigned char* o)
{
    const __m128i valid =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(taken)), c.lane_index);
    return expand_group(c, _mm_and_si128(raw, valid), carry, o) - (GROUP - taken);
}

inline QUV_SSE4 unsigned semicolons_in(__m128i raw)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(';'))));
}

inline QUV_SSE4 __m128i carry_of(const MdcMachine& m)
{
    return _mm_set1_epi8(static_cast<char>(octave_code_of_digit(m.octave_digit)));
}

inline QUV_SSE4 unsigned char digit_of(__m128i carry)
{
    return digit_of_octave_code(static_cast<unsigned>(_mm_cvtsi128_si32(carry)) & 0xFF);
}

// Takes a comment line from its ';'. One whose second byte is neither '#'
// nor Ctrl-Z comes out as it is, ';' included: copied 16 bytes at a time up
// to its LF. Any other goes by mdc_take_comment_line. Returns false, with
// the machine where it stopped, when the line goes past the block or would
// not fit; the driver loop then carries on.
inline QUV_SSE4 bool take_comment_line(MdcMachine& m, const unsigned char*& p,
                                       const unsigned char* end, unsigned char*& o,
                                       const unsigned char* o_end)
{
    if (end - p >= 2 && p[1] != '#' && p[1] != MDC_CTRL_Z) {
        const unsigned char* const line = p;
        while (end - p >= GROUP && o_end - o >= GROUP) {
            const __m128i bytes = load16(p);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
            const auto lf = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
            if (lf != 0) {
                const auto n = static_cast<unsigned>(__builtin_ctz(lf)) + 1;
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
QUV_SSE4 bool chunks_sse4(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const Constants c = load_constants();
    __m128i carry = carry_of(m);
    bool moved = false;

    // A group is planned a turn before it is written, so that its octave
    // scan overlaps the stores of the one before.
    GroupPlan pending{};
    bool have_pending = false;
    while (end - p >= GROUP && o_end - o >= 2 * GROUP_OUT) {
        const __m128i raw = load16(p);
        const unsigned semicolons = semicolons_in(raw);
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
        if (have_pending) {
            o = emit_group(c, pending, o);
            have_pending = false;
        }
        const auto taken = static_cast<unsigned>(__builtin_ctz(semicolons));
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
        o = emit_group(c, pending, o);

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave_digit = digit_of(carry);
    return moved;
}

// One chunk of up to MDC_CHUNK bytes when the writer's block has less room
// than a chunk may need: written to a scratch buffer, then put so the block
// fills and goes out at the same byte as ever. Stops before a ';'. Returns
// false when it could not take a byte.
QUV_SSE4 bool via_scratch_sse4(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* const p = in.block.data() + in.pos;
    const Constants c = load_constants();
    __m128i carry = carry_of(m);
    unsigned char scratch[MDC_CHUNK_OUT];
    unsigned char* o = scratch;
    std::size_t taken = 0;
    while (taken < MDC_CHUNK) {
        const __m128i raw = load16(p + taken);
        const unsigned semicolons = semicolons_in(raw);
        if (semicolons != 0) {
            const auto part = static_cast<unsigned>(__builtin_ctz(semicolons));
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

bool mdc_chunks_sse4(MdcMachine& m, Reader& in, Writer& out) { return chunks_sse4(m, in, out); }

bool mdc_chunk_via_scratch_sse4(MdcMachine& m, Reader& in, Writer& out)
{
    return via_scratch_sse4(m, in, out);
}

}  // namespace quv
