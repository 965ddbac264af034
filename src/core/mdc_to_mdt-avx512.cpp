// The MDC to MDT chunk kernels for AVX-512 (VBMI2): text outside comments 64
// bytes at a time, each byte given four output slots and the used slots
// packed together, with comment lines met on the way copied in the same loop.
#include <immintrin.h>

#include <cstdint>

#include "core/mdc_format.h"
#include "core/mdc_to_mdt_machine.h"

#define QUV_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace quv {

namespace {

// GCC 12 warns about the intrinsics' own placeholder operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The chunk works on 64 input bytes in byte lanes. A byte's output takes up
// to four slots: 'O' or the byte itself, the octave digit, the note letter
// and '+'. The tables below are indexed by the low six bits of a byte (what
// vpermb looks at), so their contents repeat every 16 entries.
struct ChunkTables {
    // For a note byte's low nibble: 0 when it is no semitone, else the slots
    // it uses without an octave change: 4 (the letter) plus 8 for '+'.
    unsigned char note_slots[64];
    unsigned char letter[64];
    // Indexed by the byte shifted right by four: the octave digit.
    unsigned char digit[64];
    // Lane j takes lane j - 1; lane 0 takes the first byte of the second
    // operand (the digit carried in).
    unsigned char one_back[64];
    // Lane x of a plane moved so that the byte interleaving below, which
    // works within 16-byte lanes, leaves input lanes 16m to 16m + 15 in
    // output vector m: the 2-bit fields at bits 2 and 4 swap.
    unsigned char interleave_order[64];
    // For output vector m, slot s of lane j reads lane 16m + j of the slot
    // plane; slot_bit marks slot s.
    unsigned char slot_source[4][64];
    unsigned char slot_bit[64];
    constexpr ChunkTables()
        : note_slots(), letter(), digit(), one_back(), interleave_order(), slot_source(), slot_bit()
    {
        for (int i = 0; i < 64; ++i) {
            int s = i & 15;
            if (s < 12) {
                note_slots[i] = static_cast<unsigned char>(note_names[s].size() == 2 ? 12 : 4);
                letter[i] = static_cast<unsigned char>(note_names[s][0]);
            }
            digit[i] = static_cast<unsigned char>('1' + (i & 7));
            one_back[i] = static_cast<unsigned char>(i == 0 ? 64 : i - 1);
            interleave_order[i] = static_cast<unsigned char>((i & 3) | (i >> 4 & 3) << 2 | (i >> 2 & 3) << 4);
            for (int m = 0; m < 4; ++m)
                slot_source[m][i] = static_cast<unsigned char>(16 * m + i / 4);
            slot_bit[i] = static_cast<unsigned char>(1 << (i & 3));
        }
    }
};
constexpr ChunkTables chunk_tables;

inline QUV_AVX512 __m512i load_table(const unsigned char* table)
{
    return _mm512_loadu_si512(table);
}

struct ChunkConstants {
    __m512i note_slots, letters, digits, one_back, order, slot_bit, plus;
    __m512i slot_source[4];
};

inline QUV_AVX512 ChunkConstants load_chunk_constants()
{
    const ChunkTables& t = chunk_tables;
    return {load_table(t.note_slots), load_table(t.letter), load_table(t.digit),
            load_table(t.one_back), load_table(t.interleave_order), load_table(t.slot_bit),
            _mm512_set1_epi8('+'),
            {load_table(t.slot_source[0]), load_table(t.slot_source[1]),
             load_table(t.slot_source[2]), load_table(t.slot_source[3])}};
}

// What a chunk writes: which lanes are notes, their octave digits, and per
// lane the slots used (bit s for slot s).
struct ChunkPlan {
    __m512i raw;
    __m512i digit;
    __m512i used;
    __mmask64 note;
};

// Plans the valid lanes of a chunk; octave_digit is the digit last written.
inline QUV_AVX512 ChunkPlan plan_chunk(const ChunkConstants& c, __m512i raw, __mmask64 valid,
                                       int octave_digit)
{
    const __m512i slots_if_note = _mm512_permutexvar_epi8(raw, c.note_slots);
    const __mmask64 note =
        _mm512_mask_test_epi8_mask(_mm512_movepi8_mask(raw) & valid, slots_if_note, slots_if_note);
    const __m512i digit = _mm512_permutexvar_epi8(_mm512_srli_epi16(raw, 4), c.digits);

    // A note changes the octave when its digit differs from the previous
    // note's: line the notes' digits up, compare each with the one before,
    // and spread the result back onto the note lanes.
    const __m512i note_digits = _mm512_maskz_compress_epi8(note, digit);
    const __m512i previous = _mm512_permutex2var_epi8(note_digits, c.one_back,
                                                      _mm512_set1_epi8(static_cast<char>(octave_digit)));
    const __m512i differs = _mm512_maskz_expand_epi8(note, _mm512_xor_si512(note_digits, previous));
    const __mmask64 change = _mm512_test_epi8_mask(differs, differs);

    __m512i used = _mm512_mask_blend_epi8(note, _mm512_maskz_set1_epi8(valid, 1), slots_if_note);
    used = _mm512_mask_add_epi8(used, change, used, _mm512_set1_epi8(3));
    return {raw, digit, used, note};
}

// Writes a planned chunk at o, in up to 256 bytes; returns the new end.
inline QUV_AVX512 unsigned char* emit_chunk(const ChunkConstants& c, const ChunkPlan& plan,
                                            unsigned char* o)
{
    // The four slot planes, interleaved into four vectors of 16 lanes by
    // four slots.
    const __m512i first = _mm512_mask_mov_epi8(plan.raw, plan.note, _mm512_set1_epi8('O'));
    const __m512i p0 = _mm512_permutexvar_epi8(c.order, first);
    const __m512i p1 = _mm512_permutexvar_epi8(c.order, plan.digit);
    const __m512i p2 = _mm512_permutexvar_epi8(_mm512_permutexvar_epi8(c.order, plan.raw), c.letters);
    const __m512i lo01 = _mm512_unpacklo_epi8(p0, p1), hi01 = _mm512_unpackhi_epi8(p0, p1);
    const __m512i lo23 = _mm512_unpacklo_epi8(p2, c.plus), hi23 = _mm512_unpackhi_epi8(p2, c.plus);
    const __m512i slots[4] = {
        _mm512_unpacklo_epi16(lo01, lo23), _mm512_unpackhi_epi16(lo01, lo23),
        _mm512_unpacklo_epi16(hi01, hi23), _mm512_unpackhi_epi16(hi01, hi23)};
    for (int q = 0; q < 4; ++q) {
        const __m512i used_q = _mm512_permutexvar_epi8(c.slot_source[q], plan.used);
        const __mmask64 keep = _mm512_test_epi8_mask(used_q, c.slot_bit);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, slots[q]));
        o += _mm_popcnt_u64(keep);
    }
    return o;
}

// The octave digit after a chunk at p: its last note's, or the one carried in.
inline int digit_after(const unsigned char* p, std::uint64_t note, int octave_digit)
{
    if (note == 0)
        return octave_digit;
    return (p[63 - __builtin_clzll(note)] >> 4 & 7) + '1';
}

inline QUV_AVX512 std::uint64_t semicolons_in(__m512i raw)
{
    return _mm512_cmpeq_epi8_mask(raw, _mm512_set1_epi8(';'));
}

// Takes a comment line from its ';' without leaving the chunk loop: a plain
// line by 64-byte copies, any other by step for its opening bytes and one
// copy for the rest. Returns false, with the machine where it stopped, when
// the line goes past the block or would not fit; the general loop then
// carries on.
QUV_AVX512 bool take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end,
                                  unsigned char*& o, const unsigned char* o_end)
{
    // A line whose second byte is neither '#' nor Ctrl-Z comes out as it
    // is, ';' included: copy it 64 bytes at a time up to its LF.
    if (end - p >= 2 && p[1] != '#' && p[1] != MDC_CTRL_Z) {
        const unsigned char* const line = p;
        while (end - p >= static_cast<long>(MDC_CHUNK) && o_end - o >= static_cast<long>(MDC_CHUNK)) {
            const __m512i bytes = _mm512_loadu_si512(p);
            const std::uint64_t lf = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
            _mm512_storeu_si512(o, bytes);
            if (lf) {
                auto n = _tzcnt_u64(lf) + 1;
                p += n;
                o += n;
                return true;
            }
            p += MDC_CHUNK;
            o += MDC_CHUNK;
        }
        if (p != line) {
            m.col = COL_PAST_THIRD;  // inside the line: the general loop takes the rest
            return false;
        }
    }
    return mdc_take_comment_line(m, p, end, o, o_end);
}

// Translates text outside comments 64 bytes at a time while the block holds
// 64 bytes and the writer has room for 256; comment lines on the way go by
// take_comment_line. Returns false when it could not take one chunk.
QUV_AVX512 bool chunks_avx512(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const ChunkConstants c = load_chunk_constants();
    constexpr auto all = ~std::uint64_t{0};
    int octave_digit = m.octave_digit;
    bool moved = false;

    while (end - p >= static_cast<long>(MDC_CHUNK) && o_end - o >= static_cast<long>(MDC_CHUNK_OUT)) {
        const __m512i raw = _mm512_loadu_si512(p);
        const std::uint64_t semicolons = semicolons_in(raw);

        const auto taken = static_cast<unsigned>(_tzcnt_u64(semicolons));  // 64 when none
        const ChunkPlan a = plan_chunk(c, raw, _bzhi_u64(all, taken), octave_digit);
        o = emit_chunk(c, a, o);
        octave_digit = digit_after(p, a.note, octave_digit);
        moved = true;
        // A branch, not an add of taken: the next load need not wait for the scan.
        if (__builtin_expect(semicolons != 0, 0)) {
            p += taken;
            m.octave_digit = static_cast<unsigned char>(octave_digit);
            bool whole = take_comment_line(m, p, end, o, o_end);
            octave_digit = m.octave_digit;
            if (!whole)
                break;
            continue;
        }
        p += MDC_CHUNK;
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave_digit = static_cast<unsigned char>(octave_digit);
    return moved;
}

// One chunk when the writer's block has less room than a chunk may need:
// written to a scratch buffer, then put so the block fills and goes out at
// the same byte as ever. Stops before a ';'. Returns false when it could not
// take a byte.
QUV_AVX512 bool via_scratch_avx512(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const __m512i raw = _mm512_loadu_si512(p);
    const auto taken = static_cast<unsigned>(_tzcnt_u64(semicolons_in(raw)));
    if (taken == 0)
        return false;
    const ChunkConstants c = load_chunk_constants();
    const ChunkPlan a = plan_chunk(c, raw, _bzhi_u64(~std::uint64_t{0}, taken), m.octave_digit);
    unsigned char scratch[MDC_CHUNK_OUT];
    put_bytes(out, scratch, static_cast<std::size_t>(emit_chunk(c, a, scratch) - scratch));
    m.octave_digit = static_cast<unsigned char>(digit_after(p, a.note, m.octave_digit));
    in.pos += taken;
    return true;
}

#pragma GCC diagnostic pop

}  // namespace

bool mdc_chunks_avx512(MdcMachine& m, Reader& in, Writer& out) { return chunks_avx512(m, in, out); }

bool mdc_chunk_via_scratch_avx512(MdcMachine& m, Reader& in, Writer& out)
{
    return via_scratch_avx512(m, in, out);
}

}  // namespace quv
