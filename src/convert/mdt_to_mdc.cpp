// The fast MDT to MDC loop. It gives exactly the bytes of
// translate_mdt_to_mdc_reference, but works on the reader's and writer's
// blocks directly: comment lines go by memchr and block copies, and where the
// CPU has AVX-512 the note lines go 64 bytes at a time through byte masks
// with no branch on each byte. Everything else takes a resumable per-byte
// step, so a block may end anywhere.
#include "convert/mdt_to_mdc.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "convert/conversion_frame.h"
#include "convert/cpu_features.h"
#include "convert/mdc_format.h"

namespace quv {

namespace {

constexpr int DEFAULT_OCTAVE_FIELD = 4;  // octave 5
constexpr unsigned char CTRL_Z = 0x1A;

// What the byte in hand is waiting for. The preamble states exist only when
// not packing; NUMBER only when packing (unpacked, digits are text anyway).
enum State : unsigned char {
    PREAMBLE_LINE,     // at the start of a line of the opening comments
    PREAMBLE_COMMENT,  // inside one of them
    NORMAL,
    NUMBER,            // after '*', '+', 'L', 'T' and their digits
    AFTER_NOTE,        // a note letter waits for its accidental
    OCTAVE_DIGIT,      // after 'O'
    COMMENT_START,     // after ';'
    COPY_LINE,
    SKIP_LINE,
};

enum ByteClass : unsigned char { TEXT, SEMICOLON, LETTER, DROPPED, NUMERIC, OCTAVE, REST };

constexpr ByteClass class_of(int c)
{
    int upper = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    if (c == ';')
        return SEMICOLON;
    if (upper >= 'A' && upper <= 'G')
        return LETTER;
    if (c == CTRL_Z)
        return DROPPED;
    if (upper == '*' || upper == '+' || upper == 'L' || upper == 'T')
        return NUMERIC;
    if (upper == 'O')
        return OCTAVE;
    if (upper == 'R')
        return REST;
    return TEXT;
}

struct ByteClasses {
    ByteClass of[256];
    constexpr ByteClasses() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = class_of(c);
    }
};
constexpr ByteClasses byte_classes;

// The most one step writes: the signature after the preamble, then a byte.
constexpr std::size_t MAX_STEP_OUT = 32;
constexpr std::size_t CHUNK = 64;

struct Machine {
    State state;
    bool packed;
    unsigned char letter = 0;  // upper-case letter - 'A' while AFTER_NOTE
    int octave = DEFAULT_OCTAVE_FIELD;
};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool kept_when_packed(unsigned char c) { return c == '"' || c == '#' || c == '%'; }
bool is_line_state(State s) { return s == COPY_LINE || s == SKIP_LINE || s == PREAMBLE_COMMENT; }

unsigned char natural_note(const Machine& m)
{
    return note_byte(m.octave, natural_semitone[m.letter]);
}

// Handles one byte exactly as the reference loop would; writes the bytes
// produced to o and returns their count.
std::size_t step(Machine& m, unsigned char c, unsigned char* o)
{
    std::size_t n = 0;
    switch (m.state) {
    case NORMAL:
        break;
    case AFTER_NOTE:
        m.state = NORMAL;
        if (c == '#' || c == '+') {
            int shift = m.letter == 'B' - 'A' ? 1 : 0;  // B sharp is the next octave's C
            o[0] = note_byte(m.octave + shift, sharp_semitone[m.letter]);
            return 1;
        }
        if (c == '-') {
            int shift = m.letter == 'C' - 'A' ? -1 : 0;  // C flat is the previous octave's B
            o[0] = note_byte(m.octave + shift, flat_semitone[m.letter]);
            return 1;
        }
        o[n++] = natural_note(m);
        break;
    case NUMBER:
        if (is_digit(c)) {
            o[0] = c;
            return 1;
        }
        m.state = NORMAL;
        break;
    case OCTAVE_DIGIT:
        m.octave = (c - '1') & 7;
        m.state = NORMAL;
        return 0;
    case COMMENT_START:
        if (!m.packed || kept_when_packed(c)) {
            o[0] = ';';
            o[1] = c;
            m.state = c == '\n' ? NORMAL : COPY_LINE;
            return 2;
        }
        m.state = c == '\n' ? NORMAL : SKIP_LINE;
        return 0;
    case COPY_LINE:
        o[0] = c;
        if (c == '\n')
            m.state = NORMAL;
        return 1;
    case SKIP_LINE:
        if (c == '\n')
            m.state = NORMAL;
        return 0;
    case PREAMBLE_LINE:
        if (c == ';') {
            o[0] = ';';
            m.state = PREAMBLE_COMMENT;
            return 1;
        }
        std::memcpy(o, mdc_signature.data(), mdc_signature.size());
        n = mdc_signature.size();
        m.state = NORMAL;
        break;
    case PREAMBLE_COMMENT:
        o[0] = c;
        if (c == '\n')
            m.state = PREAMBLE_LINE;
        return 1;
    }

    switch (byte_classes.of[c]) {
    case SEMICOLON:
        m.state = COMMENT_START;
        break;
    case LETTER:
        m.letter = static_cast<unsigned char>((c | 0x20) - 'a');
        m.state = AFTER_NOTE;
        break;
    case DROPPED:
        break;
    case NUMERIC:
        o[n++] = c;
        if (m.packed)
            m.state = NUMBER;
        break;
    case OCTAVE:
        m.state = OCTAVE_DIGIT;
        break;
    case REST:
        o[n++] = c;
        break;
    case TEXT:
        if (!m.packed)
            o[n++] = c;
        break;
    }
    return n;
}

// What the end of the input leaves to write.
void finish(const Machine& m, Writer& out)
{
    if (m.state == PREAMBLE_LINE || m.state == PREAMBLE_COMMENT)
        put_bytes(out, mdc_signature);
    else if (m.state == AFTER_NOTE)
        put_byte(out, natural_note(m));
}

#if defined(__x86_64__)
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
QUV_AVX512 bool translate_chunks(Machine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    const __m512i note_table = _mm512_loadu_si512(note_bases.of);
    int octave_in = m.octave;
    bool number_in = m.state == NUMBER;
    bool moved = false;

    while (end - p > static_cast<long>(CHUNK) && o_end - o >= static_cast<long>(CHUNK)) {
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
                                      (equal(b, static_cast<char>(CTRL_Z)) & ~octave_digit);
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
#else
bool translate_chunks(Machine&, Reader&, Writer&) { return false; }
#endif

// Copies or skips through the next line feed of the block; the rest of a
// line goes in one piece.
void finish_line(Machine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    std::size_t left = in.end - in.pos;
    const void* lf = std::memchr(p, '\n', left);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : left;
    if (m.state != SKIP_LINE)
        put_bytes(out, p, take);
    if (lf)
        m.state = m.state == PREAMBLE_COMMENT ? PREAMBLE_LINE : NORMAL;
    in.pos += take;
}

// Steps through up to limit bytes of the block, stopping early at the start
// of a line that goes in one piece.
void step_bytes(Machine& m, Reader& in, Writer& out, std::size_t limit)
{
    std::size_t stop = in.pos + std::min(limit, in.end - in.pos);
    unsigned char scratch[MAX_STEP_OUT];
    while (in.pos < stop && !is_line_state(m.state)) {
        unsigned char c = in.block[in.pos++];
        if (room(out) >= MAX_STEP_OUT) {
            out.len += step(m, c, write_cursor(out));
        } else {
            put_bytes(out, scratch, step(m, c, scratch));
        }
    }
}

}  // namespace

void translate_mdt_to_mdc(Reader& in, Writer& out, bool packed)
{
    static const bool avx512 = have_avx512_chunks();
    Machine m{packed ? NORMAL : PREAMBLE_LINE, packed};
    if (packed)
        put_bytes(out, mdc_signature);

    while (!out.failed && has_unread(in)) {
        if (is_line_state(m.state)) {
            finish_line(m, in, out);
            continue;
        }
        bool chunk_ready = avx512 && (m.state == NORMAL || m.state == NUMBER) &&
                           in.end - in.pos > CHUNK && room(out) >= CHUNK;
        if (chunk_ready && translate_chunks(m, in, out))
            continue;
        step_bytes(m, in, out, CHUNK);
    }
    if (!out.failed)
        finish(m, out);
}

Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite,
                  bool packed)
{
    static constexpr Direction direction{"(MDT) -> ", "(MDC)", translate_mdt_to_mdc};
    return convert_file(in_name, out_name, overwrite, packed, direction);
}

}  // namespace quv
