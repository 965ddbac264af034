// The MDT to MDC chunk kernel for AVX-512 (VBMI2): a 64-byte chunk of note
// lines at a time, through byte masks with no branch on each byte.
#include <immintrin.h>

#include "core/mdc_format.h"
#include "core/mdt_to_mdc_machine.h"

#define QUV_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace quv {

namespace {

// GCC 12 warns about the intrinsics' own placeholder operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Note bytes for octave field 0, indexed by letter - 'A' + 8 * accidental
// (0 natural, 1 sharp, 2 flat), with the octave shift of B sharp and C flat
// already in the field.
struct NoteBases {
    unsigned char of[64];
    constexpr NoteBases() : of()
    {
        for (int l = 0; l < 7; ++l) {
            of[l] = note_byte(0, natural_semitone[l]);
            of[8 + l] = note_byte(l == 1 ? 1 : 0, sharp_semitone[l]);
            of[16 + l] = note_byte(l == 2 ? -1 : 0, flat_semitone[l]);
        }
    }
};
constexpr NoteBases note_bases;

QUV_AVX512 __m512i splat(char c) { return _mm512_set1_epi8(c); }

QUV_AVX512 __mmask64 equal(__m512i v, char c) { return _mm512_cmpeq_epi8_mask(v, splat(c)); }

// Lane indexes j - k, to look k lanes back.
struct BackIndexes {
    unsigned char of[6][64];
    constexpr BackIndexes() : of()
    {
        for (int s = 0; s < 6; ++s)
            for (int j = 0; j < 64; ++j)
                of[s][j] = static_cast<unsigned char>(j >= (1 << s) ? j - (1 << s) : 0);
    }
};
constexpr BackIndexes back_indexes;

// Each lane gets the value of the nearest lane at or before it whose bit is
// set in known (lane 0 must be known).
QUV_AVX512 __m512i carry_forward(__m512i v, __mmask64 known)
{
    for (int s = 0; s < 6; ++s) {
        __m512i idx = _mm512_loadu_si512(back_indexes.of[s]);
        __mmask64 from_back = ~known & (known << (1 << s));
        v = _mm512_mask_permutexvar_epi8(v, from_back, idx, v);
        known |= known << (1 << s);
    }
    return v;
}

// Translates whole chunks of note lines, 64 bytes at a time, while the state
// is NORMAL (or NUMBER when packing), the block holds the chunk and the byte
// after it (the look-ahead), and the writer has room for 64 bytes. Stops
// before a chunk that needs the per-byte step: an 'O' right after an 'O', or
// a ';' in its first byte. Returns false when it could not take one chunk.
QUV_AVX512 bool chunks_avx512(MdtMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const __m512i note_table = _mm512_loadu_si512(note_bases.of);
    int octave_in = m.octave;
    bool number_in = m.state == NUMBER;
    bool moved = false;

    while (end - p > static_cast<long>(MDT_CHUNK) && o_end - o >= static_cast<long>(MDT_CHUNK)) {
        const __m512i b = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        const __m512i lower = _mm512_or_si512(b, splat(0x20));

        const __mmask64 octave = equal(lower, 'o');
        const __mmask64 octave_digit = octave << 1;  // whatever follows an 'O'
        const __mmask64 comment = equal(b, ';') & ~octave_digit;
        if ((octave & octave_digit) || (comment & 1))
            break;
        const unsigned t = comment ? static_cast<unsigned>(_tzcnt_u64(comment)) : 64;
        const __mmask64 valid = t == 64 ? ~0ULL : (1ULL << t) - 1;

        const __mmask64 letter =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(lower, splat('a')), splat(6));
        const __mmask64 note = letter & ~octave_digit & valid;
        const __mmask64 accidental = equal(b, '#') | equal(b, '+') | equal(b, '-');
        const __mmask64 taken_accidental = accidental & (note << 1);
        const __mmask64 sharp_next = equal(next, '#') | equal(next, '+');
        const __mmask64 flat_next = equal(next, '-');

        // The octave in force at each lane: set by the digit after each 'O',
        // carried in from the last chunk before the first of them.
        const __mmask64 set_here = octave_digit & valid;
        __m512i field = splat(static_cast<char>(octave_in));
        if (set_here & (set_here - 1)) {
            field = _mm512_and_si512(_mm512_sub_epi8(b, splat('1')), splat(7));
            field = carry_forward(field, set_here | 1);
            field = _mm512_mask_mov_epi8(field, (set_here - 1) & ~set_here,
                                         splat(static_cast<char>(octave_in)));
        } else if (set_here) {
            // One octave command: a single step from the old octave to the new.
            const int i = __builtin_ctzll(set_here);
            field = _mm512_mask_mov_epi8(field, ~0ULL << i, splat(static_cast<char>((p[i] - '1') & 7)));
        }

        __m512i index = _mm512_sub_epi8(lower, splat('a'));
        index = _mm512_mask_add_epi8(index, sharp_next, index, splat(8));
        index = _mm512_mask_add_epi8(index, flat_next, index, splat(16));
        __m512i notes = _mm512_permutexvar_epi8(index, note_table);
        notes = _mm512_add_epi8(_mm512_and_si512(notes, splat(0x7F)), _mm512_slli_epi16(field, 4));
        notes = _mm512_or_si512(_mm512_and_si512(notes, splat(0x7F)),
                                splat(static_cast<char>(0x80)));
        const __m512i values = _mm512_mask_mov_epi8(b, note, notes);

        __mmask64 keep;
        bool number_out = false;
        if (!m.packed) {
            const __mmask64 dropped = octave | octave_digit | taken_accidental |
                                      (equal(b, static_cast<char>(MDT_CTRL_Z)) & ~octave_digit);
            keep = valid & ~dropped;
        } else {
            const __mmask64 digit =
                _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, splat('0')), splat(9));
            const __mmask64 numeric = (equal(b, '*') | equal(b, '+') | equal(lower, 'l') |
                                       equal(lower, 't')) &
                                      ~octave_digit & ~taken_accidental;
            const __mmask64 rest = equal(lower, 'r') & ~octave_digit;
            // Digits count only in an unbroken run after '*', '+', 'L', 'T'.
            const __mmask64 starts = ((numeric << 1) | (number_in ? 1 : 0)) & digit;
            const __mmask64 number_digits = ((digit + starts) ^ digit) & digit;
            keep = (note | numeric | rest | number_digits) & valid;
            number_out = ((numeric | number_digits) >> (t - 1)) & 1;
        }

        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, values));
        o += _mm_popcnt_u64(keep);
        if (set_here)
            octave_in = (p[63 - __builtin_clzll(set_here)] - '1') & 7;
        number_in = number_out;
        moved = true;

        // Branches, not an add of a computed count: the next loads need not
        // wait for this chunk's masks.
        if (__builtin_expect(t < 64, 0)) {
            p += t;
            continue;
        }
        // The last lane may take the look-ahead as its octave digit or
        // accidental.
        const unsigned char after = p[64];
        if ((octave >> 63) & 1) {
            octave_in = (after - '1') & 7;
            number_in = false;
            p += 65;
        } else if (((note >> 63) & 1) && (after == '#' || after == '+' || after == '-')) {
            number_in = false;
            p += 65;
        } else {
            p += 64;
        }
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave = octave_in;
    m.state = number_in ? NUMBER : NORMAL;
    return moved;
}

#pragma GCC diagnostic pop

}  // namespace

bool mdt_chunks_avx512(MdtMachine& m, Reader& in, Writer& out) { return chunks_avx512(m, in, out); }

}  // namespace quv
