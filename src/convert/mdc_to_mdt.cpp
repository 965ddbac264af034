// The fast MDC to MDT loop. It gives exactly the bytes of
// translate_mdc_to_mdt_reference, but works on the reader's and writer's
// blocks directly: the rest of a comment line goes by memchr and one block
// copy, and where the CPU has AVX-512 the text outside comments goes 16 bytes
// at a time, each byte widened to four output slots and the used slots packed
// together. Everything else takes a resumable per-byte step.
#include "convert/mdc_to_mdt.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "convert/conversion_frame.h"
#include "convert/mdc_format.h"

namespace quv {

namespace {

constexpr unsigned char CTRL_Z = 0x1A;
constexpr int COL_PAST_THIRD = 4;  // col only needs to tell 0, 1, 2, 3 and "later"

// The most one step writes: "O", a digit and a two-letter note name.
constexpr std::size_t MAX_STEP_OUT = 4;
constexpr std::size_t CHUNK = 16;
constexpr std::size_t CHUNK_OUT = 64;

struct Machine {
    // col: 0 outside a comment line, 1 once its ';' is held back, then the
    // position of the byte in hand within the line.
    int col = 0;
    bool suppress = false;          // the comment line is so far a signature line
    unsigned char octave_digit = '0';  // no note byte gives '0': the first note gets one
};

bool is_note(unsigned char c) { return (c & NOTE_BIT) && semitone_of(c) < 12; }

// Handles one byte exactly as the reference loop would; writes the bytes
// produced to o and returns their count.
std::size_t step(Machine& m, unsigned char c, unsigned char* o)
{
    std::size_t n = 0;
    if (m.col == 0) {
        if (c == ';') {
            m.col = 1;
        } else if (is_note(c)) {
            auto digit = static_cast<unsigned char>('1' + octave_field_of(c));
            if (digit != m.octave_digit) {
                o[n++] = 'O';
                o[n++] = digit;
                m.octave_digit = digit;
            }
            std::string_view name = note_names[semitone_of(c)];
            for (char ch : name)
                o[n++] = static_cast<unsigned char>(ch);
        } else {
            o[n++] = c;
        }
        return n;
    }

    if (m.col < COL_PAST_THIRD)
        ++m.col;
    if (m.col == 2) {
        if (c == '#') {
            m.suppress = true;
            return n;
        }
        if (c == CTRL_Z) {
            m.suppress = true;
            m.col = 3;
            return n;
        }
        o[n++] = ';';
    }
    if (m.col == 3 && m.suppress && c != '@') {
        m.suppress = false;
        o[n++] = ';';
        o[n++] = '#';
    }
    if (c == '\n') {
        m.col = 0;
        if (m.suppress) {
            m.suppress = false;
            return n;
        }
    }
    if (!m.suppress)
        o[n++] = c;
    return n;
}

// From col 3 on, the rest of the line is either all written or all dropped.
bool in_line_body(const Machine& m) { return m.col >= 3; }

void finish_line(Machine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    std::size_t left = in.end - in.pos;
    const void* lf = std::memchr(p, '\n', left);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : left;
    if (!m.suppress)
        put_bytes(out, p, take);
    if (lf) {
        m.col = 0;
        m.suppress = false;
    }
    in.pos += take;
}

#if defined(__x86_64__)
// GCC 12 warns about the intrinsics' own placeholder operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QUV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,popcnt")))

// Note names by semitone as little-endian words, with their lengths.
struct NameWords {
    int word[16];
    int length[16];
    constexpr NameWords() : word(), length()
    {
        for (int s = 0; s < 12; ++s) {
            std::string_view name = note_names[s];
            length[s] = static_cast<int>(name.size());
            for (std::size_t i = 0; i < name.size(); ++i)
                word[s] |= static_cast<unsigned char>(name[i]) << (8 * i);
        }
    }
};
constexpr NameWords name_words;

// Lane indexes j - k (and 0 below k), to look k lanes back.
struct BackIndexes {
    int of[4][16];
    constexpr BackIndexes() : of()
    {
        for (int s = 0; s < 4; ++s)
            for (int j = 0; j < 16; ++j)
                of[s][j] = j >= (1 << s) ? j - (1 << s) : 0;
    }
};
constexpr BackIndexes back_indexes;

// Translates text outside comments 16 bytes at a time while the block holds
// 16 bytes and the writer has room for 64, up to the next ';'. Returns false
// when it could not take one chunk.
QUV_AVX512 bool translate_chunks(Machine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const __m512i names = _mm512_loadu_si512(name_words.word);
    const __m512i name_lengths = _mm512_loadu_si512(name_words.length);
    const __m512i back_one = _mm512_loadu_si512(back_indexes.of[0]);
    int octave_digit = m.octave_digit;
    bool moved = false;

    while (end - p >= static_cast<long>(CHUNK) && o_end - o >= static_cast<long>(CHUNK_OUT)) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto semicolons = static_cast<unsigned>(_mm_cmpeq_epi8_mask(raw, _mm_set1_epi8(';')));
        if (semicolons & 1)
            break;
        const unsigned t = semicolons ? static_cast<unsigned>(__builtin_ctz(semicolons)) : 16;
        const auto valid = static_cast<__mmask16>(t == 16 ? 0xFFFF : (1u << t) - 1);

        const __m512i b = _mm512_cvtepu8_epi32(raw);
        const __m512i semitone = _mm512_and_si512(b, _mm512_set1_epi32(0x0F));
        const __mmask16 note = _mm512_mask_cmplt_epi32_mask(
            _mm512_test_epi32_mask(b, _mm512_set1_epi32(NOTE_BIT)) & valid, semitone,
            _mm512_set1_epi32(12));

        // The octave digit of each note and the one last written before it.
        const __m512i digit = _mm512_add_epi32(
            _mm512_and_si512(_mm512_srli_epi32(b, 4), _mm512_set1_epi32(7)), _mm512_set1_epi32('1'));
        const __m512i carried = _mm512_set1_epi32(octave_digit);
        __m512i last = _mm512_mask_mov_epi32(carried, note, digit);
        __mmask16 known = note;
        for (int s = 0; s < 4; ++s) {
            const __m512i idx = _mm512_loadu_si512(back_indexes.of[s]);
            const auto from_back = static_cast<__mmask16>(~known & (known << (1 << s)));
            last = _mm512_mask_permutexvar_epi32(last, from_back, idx, last);
            known = static_cast<__mmask16>(known | (known << (1 << s)));
        }
        // Lane j compares with lane j - 1; lane 0 with the digit carried in.
        const __m512i before = _mm512_mask_permutexvar_epi32(carried, 0xFFFE, back_one, last);
        const __mmask16 change = _mm512_mask_cmpneq_epi32_mask(note, digit, before);

        const __m512i name = _mm512_permutexvar_epi32(semitone, names);
        const __m512i name_len = _mm512_permutexvar_epi32(semitone, name_lengths);
        const __m512i with_octave = _mm512_or_si512(
            _mm512_or_si512(_mm512_set1_epi32('O'), _mm512_slli_epi32(digit, 8)),
            _mm512_slli_epi32(name, 16));
        __m512i words = _mm512_mask_mov_epi32(b, note, name);
        words = _mm512_mask_mov_epi32(words, change, with_octave);
        __m512i len = _mm512_mask_mov_epi32(_mm512_set1_epi32(1), note, name_len);
        len = _mm512_mask_add_epi32(len, change, len, _mm512_set1_epi32(2));
        len = _mm512_maskz_mov_epi32(valid, len);

        // Slot k of a lane is used when k < its length.
        const __m512i slot = _mm512_set1_epi32(0x03020100);
        const __m512i len_bytes = _mm512_mullo_epi32(len, _mm512_set1_epi32(0x01010101));
        const __mmask64 used = _mm512_cmplt_epu8_mask(slot, len_bytes);

        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(used, words));
        o += _mm_popcnt_u64(used);
        if (note) {
            unsigned lane = 31u - static_cast<unsigned>(__builtin_clz(note));
            octave_digit = (p[lane] >> 4 & 7) + '1';
        }
        // A branch, not an add of t: the next load need not wait for the scan.
        if (__builtin_expect(semicolons == 0, 1))
            p += CHUNK;
        else
            p += t;
        moved = true;
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave_digit = static_cast<unsigned char>(octave_digit);
    return moved;
}

bool have_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}
#pragma GCC diagnostic pop
#else
bool have_avx512() { return false; }
bool translate_chunks(Machine&, Reader&, Writer&) { return false; }
#endif

// Steps through up to limit bytes of the block, stopping early where the
// rest of a comment line can go in one piece.
void step_bytes(Machine& m, Reader& in, Writer& out, std::size_t limit)
{
    std::size_t stop = in.pos + std::min(limit, in.end - in.pos);
    unsigned char scratch[MAX_STEP_OUT];
    while (in.pos < stop && !in_line_body(m)) {
        unsigned char c = in.block[in.pos++];
        if (room(out) >= MAX_STEP_OUT) {
            out.len += step(m, c, write_cursor(out));
        } else {
            put_bytes(out, scratch, step(m, c, scratch));
        }
    }
}

}  // namespace

void translate_mdc_to_mdt(Reader& in, Writer& out, bool /*packed*/)
{
    static const bool avx512 = have_avx512();
    Machine m;
    while (!out.failed && has_unread(in)) {
        if (in_line_body(m)) {
            finish_line(m, in, out);
            continue;
        }
        if (avx512 && m.col == 0 && in.end - in.pos >= CHUNK && room(out) >= CHUNK_OUT &&
            translate_chunks(m, in, out))
            continue;
        step_bytes(m, in, out, CHUNK);
    }
}

Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite)
{
    static constexpr Direction direction{"(MDC) -> ", "(MDT)", translate_mdc_to_mdt};
    return convert_file(in_name, out_name, overwrite, false, direction);
}

}  // namespace quv
