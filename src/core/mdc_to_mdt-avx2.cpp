// The MDC to MDT chunk kernels for AVX2 (x86-64-v3): text outside comments
// 32 bytes at a time, as the SSE4 kernel does 16 but with both 128-bit
// halves at once. vpshufb and the byte shifts work within a half, so the
// octave scan runs per half and the code carried in reaches the upper half
// through the lower half's last note.
#include <immintrin.h>

#include <cstdint>

#include "core/mdc_quad_tables.h"
#include "core/mdc_to_mdt_machine.h"

#define QUV_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

namespace quv {

namespace {

constexpr long GROUP = 32;             // input bytes per step
constexpr long GROUP_OUT = 4 * GROUP;  // the most a step writes, slack included

struct GroupTables {
    // Lane j's tag within its half in the octave scan: (j + 1) << 4, so
    // that under an unsigned max the latest note wins over earlier ones and
    // over the code carried in (tag 0). Lane 15's tag is shifted out.
    unsigned char position[32];
    unsigned char lane_index[32];
    unsigned char letter[32];      // the nibble tables, once per half
    unsigned char sharp[32];
    constexpr GroupTables()
        : position(), lane_index(), letter(), sharp()
    {
        for (int j = 0; j < 32; ++j) {
            int in_half = j % 16;
            position[j] = static_cast<unsigned char>(in_half < 15 ? (in_half + 1) << 4 : 0);
            lane_index[j] = static_cast<unsigned char>(j);
            letter[j] = mdc_nibble_tables.letter[in_half];
            sharp[j] = mdc_nibble_tables.sharp[in_half];
        }
    }
};
constexpr GroupTables group_tables;

struct Constants {
    __m256i low_nibble, flip, letters, sharps, position, lane_index, lane15;
    __m256i o_char, plus, digit_bias;
};

inline QUV_AVX2 __m256i load32(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

inline QUV_AVX2 __m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Hides a constant's value from the compiler, which would otherwise build it
// anew inside the loop (three instructions) where registers run short; a
// spilled constant is read back as a memory operand instead.
inline QUV_AVX2 __m256i opaque(__m256i v)
{
    __asm__("" : "+x"(v));
    return v;
}

inline QUV_AVX2 Constants load_constants()
{
    const GroupTables& g = group_tables;
    return {opaque(_mm256_set1_epi8(0x0F)),    opaque(_mm256_set1_epi8(static_cast<char>(0x80))),
            load32(g.letter),                  load32(g.sharp),
            load32(g.position),                load32(g.lane_index),
            opaque(_mm256_set1_epi8(15)),      opaque(_mm256_set1_epi8('O')),
            opaque(_mm256_set1_epi8('+')),     opaque(_mm256_set1_epi8('1' - 8))};
}

// What 32 bytes of text outside comments write: three of each byte's four
// slots (the fourth is '+') and the shapes of the quads of each half.
struct GroupPlan {
    __m256i first, second, letter;
    std::uint32_t shapes_lo, shapes_hi;
};

// carry holds, in every lane, the octave code of the digit last written (0
// for none) and is updated.
inline QUV_AVX2 GroupPlan plan_group(const Constants& c, __m256i raw, __m256i& carry)
{
    const __m256i flipped = _mm256_xor_si256(raw, c.flip);
    const __m256i letter = _mm256_shuffle_epi8(c.letters, flipped);  // 0 for text
    const __m256i note = _mm256_cmpgt_epi8(letter, _mm256_setzero_si256());
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(raw, 4), c.low_nibble);
    const __m256i code = _mm256_and_si256(high, note);

    // Per lane, the tagged code of the latest note before it in its half.
    const __m256i tagged = _mm256_and_si256(note, _mm256_or_si256(high, c.position));
    __m256i before = _mm256_max_epu8(_mm256_slli_si256(tagged, 1), _mm256_slli_si256(tagged, 2));
    before = _mm256_max_epu8(before, _mm256_slli_si256(before, 2));
    before = _mm256_max_epu8(before, _mm256_slli_si256(before, 4));
    before = _mm256_max_epu8(before, _mm256_slli_si256(before, 8));
    // Each half's last note (0 for none), in every lane of that half; the
    // lower half's also in every lane of both.
    const __m256i last = _mm256_shuffle_epi8(
        _mm256_blendv_epi8(_mm256_and_si256(before, c.low_nibble), code, note), c.lane15);
    const __m256i last_lo = _mm256_permute4x64_epi64(last, 0x00);
    const __m256i last_hi = _mm256_permute4x64_epi64(last, 0xFF);
    const __m256i zero = _mm256_setzero_si256();
    // The code carried into the upper half, then out of the group.
    const __m256i middle = _mm256_blendv_epi8(last_lo, carry, _mm256_cmpeq_epi8(last_lo, zero));
    const __m256i carried_in = _mm256_blend_epi32(carry, middle, 0xF0);
    carry = _mm256_blendv_epi8(last_hi, middle, _mm256_cmpeq_epi8(last_hi, zero));
    const __m256i previous = _mm256_and_si256(_mm256_max_epu8(before, carried_in), c.low_nibble);
    const __m256i change = _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, code), note);

    // Slots: 'O', digit, letter, '+' after a change; letter, '+' for a
    // note; the byte itself for text.
    const __m256i first =
        _mm256_blendv_epi8(raw, _mm256_blendv_epi8(letter, c.o_char, change), note);
    const __m256i second =
        _mm256_blendv_epi8(c.plus, _mm256_add_epi8(code, c.digit_bias), change);
    // Sign bits, interleaved: a '+' and an octave change per byte, the
    // quads' shapes a byte each; within each half the unpacks take bytes
    // 0-7 and 8-15.
    const __m256i sharp = _mm256_shuffle_epi8(c.sharps, flipped);
    const auto shapes_0145 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(sharp, change)));
    const auto shapes_2367 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(sharp, change)));
    const std::uint32_t shapes_lo = (shapes_0145 & 0xFFFF) | shapes_2367 << 16;
    const std::uint32_t shapes_hi = shapes_0145 >> 16 | (shapes_2367 & 0xFFFF0000);
    return {first, second, letter, shapes_lo, shapes_hi};
}

// Writes a planned group at o and returns the new end; writes up to 128
// bytes past o.
inline QUV_AVX2 unsigned char* emit_group(const Constants& c, const GroupPlan& plan, unsigned char* o)
{
    const __m256i first = plan.first, second = plan.second, letter = plan.letter;
    const std::uint32_t shapes_lo = plan.shapes_lo, shapes_hi = plan.shapes_hi;
    const __m256i s01_lo = _mm256_unpacklo_epi8(first, second);
    const __m256i s01_hi = _mm256_unpackhi_epi8(first, second);
    const __m256i s23_lo = _mm256_unpacklo_epi8(letter, c.plus);
    const __m256i s23_hi = _mm256_unpackhi_epi8(letter, c.plus);
    const __m256i quads[4] = {
        _mm256_unpacklo_epi16(s01_lo, s23_lo), _mm256_unpackhi_epi16(s01_lo, s23_lo),
        _mm256_unpacklo_epi16(s01_hi, s23_hi), _mm256_unpackhi_epi16(s01_hi, s23_hi)};

    // Quad by quad in 128 bits, the lower half's first: each store writes
    // past its quad's end.
    for (int q = 0; q < 4; ++q) {
        const unsigned shape = shapes_lo >> 8 * q & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(_mm256_castsi256_si128(quads[q]),
                                          load16(mdc_quad_tables.pack[shape])));
        o += mdc_quad_tables.length[shape];
    }
    for (int q = 0; q < 4; ++q) {
        const unsigned shape = shapes_hi >> 8 * q & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(_mm256_extracti128_si256(quads[q], 1),
                                          load16(mdc_quad_tables.pack[shape])));
        o += mdc_quad_tables.length[shape];
    }
    return o;
}

inline QUV_AVX2 unsigned char* expand_group(const Constants& c, __m256i raw, __m256i& carry,
                                            unsigned char* o)
{
    return emit_group(c, plan_group(c, raw, carry), o);
}

// The first taken lanes of a group, the rest made plain text of one byte
// each and taken off the end again.
inline QUV_AVX2 unsigned char* expand_part(const Constants& c, __m256i raw, unsigned taken,
                                           __m256i& carry, unsigned char* o)
{
    const __m256i valid =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(taken)), c.lane_index);
    return expand_group(c, _mm256_and_si256(raw, valid), carry, o) - (GROUP - taken);
}

inline QUV_AVX2 std::uint32_t semicolons_in(__m256i raw)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(raw, _mm256_set1_epi8(';'))));
}

inline QUV_AVX2 __m256i carry_of(const MdcMachine& m)
{
    return _mm256_set1_epi8(static_cast<char>(octave_code_of_digit(m.octave_digit)));
}

inline QUV_AVX2 unsigned char digit_of(__m256i carry)
{
    return digit_of_octave_code(static_cast<unsigned>(_mm256_cvtsi256_si32(carry)) & 0xFF);
}

// Takes a comment line from its ';'. One whose second byte is neither '#'
// nor Ctrl-Z comes out as it is, ';' included: copied 32 bytes at a time up
// to its LF. Any other goes by mdc_take_comment_line. Returns false, with
// the machine where it stopped, when the line goes past the block or would
// not fit; the driver loop then carries on.
inline QUV_AVX2 bool take_comment_line(MdcMachine& m, const unsigned char*& p,
                                       const unsigned char* end, unsigned char*& o,
                                       const unsigned char* o_end)
{
    if (end - p >= 2 && p[1] != '#' && p[1] != MDC_CTRL_Z) {
        const unsigned char* const line = p;
        while (end - p >= GROUP && o_end - o >= GROUP) {
            const __m256i bytes = load32(p);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
            const auto lf = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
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

// Translates text outside comments 32 bytes at a time while the block holds
// 32 bytes and the writer has room for two groups' output (256 bytes);
// comment lines on the way go by take_comment_line. Returns false when it
// could not take a group.
QUV_AVX2 bool chunks_avx2(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const Constants c = load_constants();
    __m256i carry = carry_of(m);
    bool moved = false;

    // A group is planned a turn before it is written, so that its octave
    // scan overlaps the stores of the one before.
    GroupPlan pending{};
    bool have_pending = false;
    while (end - p >= GROUP && o_end - o >= 2 * GROUP_OUT) {
        const __m256i raw = load32(p);
        const std::uint32_t semicolons = semicolons_in(raw);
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
        const auto taken = static_cast<unsigned>(_tzcnt_u32(semicolons));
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
QUV_AVX2 bool via_scratch_avx2(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* const p = in.block.data() + in.pos;
    const Constants c = load_constants();
    __m256i carry = carry_of(m);
    unsigned char scratch[MDC_CHUNK_OUT];
    unsigned char* o = scratch;
    std::size_t taken = 0;
    while (taken < MDC_CHUNK) {
        const __m256i raw = load32(p + taken);
        const std::uint32_t semicolons = semicolons_in(raw);
        if (semicolons != 0) {
            const auto part = static_cast<unsigned>(_tzcnt_u32(semicolons));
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

bool mdc_chunks_avx2(MdcMachine& m, Reader& in, Writer& out) { return chunks_avx2(m, in, out); }

bool mdc_chunk_via_scratch_avx2(MdcMachine& m, Reader& in, Writer& out)
{
    return via_scratch_avx2(m, in, out);
}

}  // namespace quv
